// curl_calls.h: libcurl's calls, loaded with the library on the first request.
//
// Most runs send no request at all (the trackers and the meters are used now and then), yet a
// linked libcurl brings two dozen libraries of its own (TLS, SSH, Kerberos, LDAP...), whose
// loading was the largest part of the time from start to the printed address. So the binary
// does not link libcurl: the first request opens it by soname, takes the calls this client
// makes into the table below and starts the library once (curl_global_init). Declared from
// curl.h, so every call keeps its type. Only the HTTP client uses this.
#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>

namespace hk {

struct CurlCalls {
  decltype(curl_global_init)* global_init = nullptr;
  decltype(curl_share_init)* share_init = nullptr;
  decltype(curl_share_setopt)* share_setopt = nullptr;
  decltype(curl_easy_init)* easy_init = nullptr;
  decltype(curl_easy_reset)* easy_reset = nullptr;
  decltype(curl_easy_cleanup)* easy_cleanup = nullptr;
  decltype(curl_easy_setopt)* easy_setopt = nullptr;
  decltype(curl_easy_getinfo)* easy_getinfo = nullptr;
  decltype(curl_easy_perform)* easy_perform = nullptr;
  decltype(curl_easy_strerror)* easy_strerror = nullptr;
  decltype(curl_slist_append)* slist_append = nullptr;
  decltype(curl_slist_free_all)* slist_free_all = nullptr;
  decltype(curl_url)* url = nullptr;
  decltype(curl_url_cleanup)* url_cleanup = nullptr;
  decltype(curl_url_set)* url_set = nullptr;
  decltype(curl_url_get)* url_get = nullptr;
  decltype(curl_free)* free = nullptr;
};

/// The calls, loaded and the library started on the first call (also when several requests
/// start together); fails, on this call and every later one, with the loader's reason.
[[nodiscard]] std::expected<const CurlCalls*, std::string> curl_calls();

}  // namespace hk
