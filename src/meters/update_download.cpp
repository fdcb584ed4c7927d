#include "meters/update_download.h"

#include <fmt/format.h>

namespace hk {

std::expected<void, std::string> http_download(const std::string& url, const ChunkSink& sink,
                                               std::uint64_t max_bytes, std::chrono::seconds total_timeout) {
  HttpCaller caller;
  caller.limits.total = total_timeout;
  caller.redirects = Redirects::FollowToHttps;
  caller.max_redirects = 5;
  OutgoingRequest request;
  request.url = url;
  request.max_body = static_cast<std::size_t>(max_bytes);
  request.on_chunk = sink;
  auto answer = send_http(request, caller);
  if (!answer) {
    switch (answer.error().kind) {
      case HttpFailure::Kind::TooLarge:
        return std::unexpected(fmt::format("the download is larger than {} bytes", max_bytes));
      case HttpFailure::Kind::CutOff:
        return std::unexpected(std::string("the download ended before all of it came"));
      default:
        return std::unexpected(answer.error().text);
    }
  }
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(fmt::format("the download answered {}", answer->status));
  }
  if (answer->announced && *answer->announced != answer->streamed) {
    return std::unexpected(std::string("the download ended before all of it came"));
  }
  return {};
}

}  // namespace hk
