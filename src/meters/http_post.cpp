/*
 * Sends one blocking JSON POST on a fresh libcurl handle and gathers the answer in memory, the
 * body arriving through append_capped. An HTTP error status still counts as an answer, so callers
 * must look at status themselves.
 */
#include "meters/http_post.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace hk {

std::size_t append_capped(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<CappedBody*>(user);
  std::size_t n = size * count;
  // A chunk is taken whole or not at all: with a cap of 10 and 8 bytes held, 3 more are refused.
  // Returning less than n makes libcurl fail with CURLE_WRITE_ERROR.
  if (sink->body->size() + n > sink->max) return 0;  // too large: ends the transfer
  sink->body->append(data, n);
  return n;
}

std::expected<HttpAnswer, std::string> http_post_json(const HttpPostOptions& options) {
  // Concurrent first callers wait here until libcurl's global set-up is done.
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("could not start an HTTP request"));
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"), curl_slist_free_all);
  for (const auto& line : options.headers) {
    curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
    if (!longer) return std::unexpected(std::string("could not start an HTTP request"));
    // Appending to a non-empty list returns the same head, so reset without this release would
    // free the list it is meant to keep. On failure above, the old list is still owned and freed.
    headers.release();
    headers.reset(longer);
  }
  HttpAnswer answer;
  CappedBody sink{&answer.body, options.max_body};
  char error[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, options.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for timeouts, which is needed when requests run on several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // libcurl does not copy the body, so options must stay alive until the transfer ends. The
  // explicit size below lets the body hold zero bytes.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, options.json_body.c_str());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(options.json_body.size()));
  if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count() * 1000));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count() * 1000));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_capped);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  CURLcode done = curl_easy_perform(c);
  if (done != CURLE_OK) {
    if (done == CURLE_WRITE_ERROR) return std::unexpected(std::string("the answer was larger than expected"));
    // libcurl may leave the buffer empty; the general text for the code then stands in.
    return std::unexpected(std::string(error[0] ? error : curl_easy_strerror(done)));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  return answer;
}

}  // namespace hk
