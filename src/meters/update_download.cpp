#include "meters/update_download.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <memory>
#include <mutex>

#include "meters/http_post.h"

namespace hk {
namespace {

using CurlPtr = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

CurlPtr new_request(const std::string& url, std::chrono::seconds total_timeout, char* error) {
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CurlPtr curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return curl;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout.count() * 1000));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  return curl;
}

std::string curl_text(CURLcode code, const char* error) {
  return std::string(error[0] ? error : curl_easy_strerror(code));
}

struct Stream {
  CURL* curl;
  const ChunkSink* sink;
  std::uint64_t max;
  std::uint64_t done = 0;
  bool too_large = false;
  bool bad_status = false;
};

std::optional<std::uint64_t> announced_length(CURL* curl) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

std::size_t on_chunk(char* data, std::size_t size, std::size_t count, void* user) {
  auto* stream = static_cast<Stream*>(user);
  std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(stream->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {  // a redirect's own body is never handed here
    stream->bad_status = true;
    return 0;
  }
  if (stream->done + n > stream->max) {
    stream->too_large = true;
    return 0;
  }
  stream->done += n;
  (*stream->sink)(std::string_view(data, n), announced_length(stream->curl));
  return n;
}

}  // namespace

std::expected<HttpAnswer, std::string> http_get(const std::string& url, std::chrono::seconds total_timeout,
                                                std::size_t max_body) {
  char error[CURL_ERROR_SIZE] = {};
  CurlPtr curl = new_request(url, total_timeout, error);
  if (!curl) return std::unexpected(std::string("could not start an HTTP request"));
  HttpAnswer answer;
  CappedBody sink{&answer.body, max_body};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, append_capped);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
  CURLcode done = curl_easy_perform(curl.get());
  if (done != CURLE_OK) {
    if (done == CURLE_WRITE_ERROR) return std::unexpected(std::string("the answer was larger than expected"));
    return std::unexpected(curl_text(done, error));
  }
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

std::expected<void, std::string> http_download(const std::string& url, const ChunkSink& sink,
                                               std::uint64_t max_bytes, std::chrono::seconds total_timeout) {
  char error[CURL_ERROR_SIZE] = {};
  CurlPtr curl = new_request(url, total_timeout, error);
  if (!curl) return std::unexpected(std::string("could not start an HTTP request"));
  // Release files are often served through a redirect to a storage host. Following it is safe
  // here because the bytes are checked against the build's key before anything is installed;
  // a redirect may only go to https.
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  Stream stream{curl.get(), &sink, max_bytes};
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, on_chunk);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &stream);
  CURLcode done = curl_easy_perform(curl.get());
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (stream.bad_status || (done == CURLE_OK && (status < 200 || status > 299))) {
    return std::unexpected(fmt::format("the download answered {}", status));
  }
  if (stream.too_large) return std::unexpected(fmt::format("the download is larger than {} bytes", max_bytes));
  if (done == CURLE_PARTIAL_FILE) return std::unexpected(std::string("the download ended before all of it came"));
  if (done != CURLE_OK) return std::unexpected(curl_text(done, error));
  if (auto total = announced_length(curl.get()); total && *total != stream.done) {
    return std::unexpected(std::string("the download ended before all of it came"));
  }
  return {};
}

}  // namespace hk
