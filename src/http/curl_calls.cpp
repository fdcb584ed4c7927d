/*
 * Loads libcurl while the program runs and hands out one shared table of its functions. The first
 * call of curl_calls fills the table and starts the library; later calls get the same table or the
 * same error.
 */
#include "http/curl_calls.h"

#include "core/system_library.h"

namespace hk {
namespace {

// The soname libcurl has kept through every compatible release since 7.16.
constexpr const char* kCurlSoname = "libcurl.so.4";

std::expected<CurlCalls, std::string> load() {
  auto loaded = SystemLibrary::load<CurlCalls>(kCurlSoname, [](SystemLibrary& library, CurlCalls& calls) {
    library.find(calls.global_init, "curl_global_init");
    library.find(calls.share_init, "curl_share_init");
    library.find(calls.share_setopt, "curl_share_setopt");
    library.find(calls.easy_init, "curl_easy_init");
    library.find(calls.easy_reset, "curl_easy_reset");
    library.find(calls.easy_cleanup, "curl_easy_cleanup");
    library.find(calls.easy_setopt, "curl_easy_setopt");
    library.find(calls.easy_getinfo, "curl_easy_getinfo");
    library.find(calls.easy_perform, "curl_easy_perform");
    library.find(calls.easy_strerror, "curl_easy_strerror");
    library.find(calls.slist_append, "curl_slist_append");
    library.find(calls.slist_free_all, "curl_slist_free_all");
    library.find(calls.url, "curl_url");
    library.find(calls.url_cleanup, "curl_url_cleanup");
    library.find(calls.url_set, "curl_url_set");
    library.find(calls.url_get, "curl_url_get");
    library.find(calls.free, "curl_free");
  });
  if (!loaded) return loaded;
  // libcurl has to be set up before its other functions are used, so the table is not handed out
  // until this succeeds.
  if (CURLcode started = loaded->global_init(CURL_GLOBAL_DEFAULT); started != CURLE_OK) {
    return std::unexpected(std::string(loaded->easy_strerror(started)));
  }
  return loaded;
}

}  // namespace

// The static is initialised by one thread while others wait. A failure is kept too, so a load that
// failed is not tried again before the program restarts.
std::expected<const CurlCalls*, std::string> curl_calls() {
  // Loaded once, before any thread can make a transfer; it lives to the end.
  static const std::expected<CurlCalls, std::string> loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace hk
