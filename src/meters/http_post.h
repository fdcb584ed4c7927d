// http_post.h: one JSON POST over libcurl, for the usage record and the public numbers.
//
// A small client of this subsystem's own: the body is read with a size cap while it streams,
// redirects are not followed, and only http and https are spoken.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace hk {

struct HttpAnswer {
  long status = 0;
  std::string body;
};

struct HttpPostOptions {
  std::string url;
  std::string json_body;
  std::string user_agent;
  /// More header lines ("Name: value") after the JSON content type.
  std::vector<std::string> headers;
  std::chrono::seconds total_timeout{20};
  std::chrono::seconds connect_timeout{10};
  std::size_t max_body = 256 * 1024;
};

/// A body read into a string up to a cap; append_capped is its libcurl write callback, which
/// ends the transfer once the cap would be passed.
struct CappedBody {
  std::string* body;
  std::size_t max;
};
std::size_t append_capped(char* data, std::size_t size, std::size_t count, void* user);

/// Posts the JSON body; fails with libcurl's description when no answer came.
[[nodiscard]] std::expected<HttpAnswer, std::string> http_post_json(const HttpPostOptions& options);

}  // namespace hk
