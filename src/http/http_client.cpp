#include "http/http_client.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "core/runtime.h"
#include "core/text.h"
#include "http/curl_calls.h"

namespace hk {
namespace {

constexpr std::size_t kIdleHandles = 8;

// The process's one client: the shared caches and the idle transfer handles.
class SharedClient {
 public:
  explicit SharedClient(const CurlCalls& api) : api_(api) {
    share_ = api_.share_init();
    api_.share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedClient::lock_data);
    api_.share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedClient::unlock_data);
    api_.share_setopt(share_, CURLSHOPT_USERDATA, this);
    api_.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    api_.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    api_.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }

  CURL* take() {
    {
      std::lock_guard lock(pool_mutex_);
      if (!idle_.empty()) {
        CURL* handle = idle_.back();
        idle_.pop_back();
        api_.easy_reset(handle);
        return handle;
      }
    }
    return api_.easy_init();
  }

  void give_back(CURL* handle) {
    std::lock_guard lock(pool_mutex_);
    if (idle_.size() < kIdleHandles) {
      idle_.push_back(handle);
      return;
    }
    api_.easy_cleanup(handle);
  }

  CURLSH* share() const { return share_; }
  const CurlCalls& api() const { return api_; }

 private:
  static void lock_data(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedClient*>(self)->data_mutex(data).lock();
  }
  static void unlock_data(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedClient*>(self)->data_mutex(data).unlock();
  }
  std::mutex& data_mutex(curl_lock_data data) {
    return data_mutexes_[static_cast<std::size_t>(data) % data_mutexes_.size()];
  }

  const CurlCalls& api_;
  CURLSH* share_ = nullptr;
  // One lock per kind of shared data, as libcurl asks; each is taken alone.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> data_mutexes_;
  std::mutex pool_mutex_;  // guards idle_; taken alone
  std::vector<CURL*> idle_;
};

// The quit's cancel of every request; replaced by a fresh source when requests are let out again.
std::mutex cancel_mutex;  // guards cancel_all; taken alone
std::stop_source cancel_all;

std::stop_token quit_cancel() {
  std::lock_guard lock(cancel_mutex);
  return cancel_all.get_token();
}

// Built once, with libcurl loaded, also when the first requests start together; it lives to
// the end. Without libcurl every request fails with the loader's reason.
std::expected<SharedClient*, std::string> shared_client() {
  static const std::expected<SharedClient*, std::string> client = []() -> std::expected<SharedClient*, std::string> {
    auto api = curl_calls();
    if (!api) return std::unexpected(api.error());
    return new SharedClient(**api);
  }();
  return client;
}

HttpFailure no_client(const std::string& why) {
  return HttpFailure{HttpFailure::Kind::Send, fmt::format("the HTTP client could not be made ({})", why)};
}

struct Transfer {
  const CurlCalls* api = nullptr;
  CURL* curl = nullptr;
  const ChunkSink* sink = nullptr;
  bool follows = false;  // redirects are followed, so a 3xx is not the final answer
  std::size_t cap = kMaxAnswerBytes;
  bool own_cap = false;  // the request set the cap
  std::string body;
  std::uint64_t streamed = 0;
  std::string location;  // the Location of the latest answer's head
  bool headers_done = false;
  bool too_big = false;
  // What ends the request early: its own stop, its service loop's stop, the quit's cancel.
  std::array<std::stop_token, 3> cancels;
  bool cancelled() const {
    return std::any_of(cancels.begin(), cancels.end(), [](const std::stop_token& t) { return t.stop_requested(); });
  }
};

long response_code(const Transfer& transfer) {
  long status = 0;
  transfer.api->easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

std::optional<std::uint64_t> announced_length(const Transfer& transfer) {
  curl_off_t length = -1;
  if (transfer.api->easy_getinfo(transfer.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  long status = response_code(*transfer);
  if (transfer->sink && status >= 200 && status <= 299) {
    if (transfer->streamed + n > transfer->cap) {
      transfer->too_big = true;
      return 0;  // ends the transfer
    }
    transfer->streamed += n;
    (*transfer->sink)(std::string_view(data, n), announced_length(*transfer));
    return n;
  }
  std::size_t cap = std::min(transfer->cap, kMaxAnswerBytes);
  if (transfer->body.size() + n > cap) {
    transfer->too_big = true;
    return 0;
  }
  transfer->body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    // Only the final answer's head counts: a failure after it cuts that answer off, while one
    // after an interim answer or a redirect that is followed is a failure to get an answer.
    long status = response_code(*transfer);
    bool redirect = status >= 300 && status <= 399 && status != 304;
    transfer->headers_done = status >= 200 && !(redirect && transfer->follows);
    if (transfer->own_cap) {
      // A success that declares more than the caller takes is refused before its body.
      auto length = announced_length(*transfer);
      if (status >= 200 && status <= 299 && length && *length > transfer->cap) {
        transfer->too_big = true;
        return 0;
      }
    }
    return n;
  }
  // A new status line starts the head of the next answer (after a redirect or a 100).
  // Whatever body came before belongs to the earlier answer.
  if (line.starts_with("HTTP/")) {
    transfer->headers_done = false;
    transfer->body.clear();
    transfer->location.clear();
  }
  if (line.size() > 9 && ascii_iequals(line.substr(0, 9), "location:")) {
    std::string_view value = line.substr(9);
    auto first = value.find_first_not_of(" \t");
    auto last = value.find_last_not_of(" \t\r\n");
    transfer->location = first == std::string_view::npos ? std::string() : std::string(value.substr(first, last - first + 1));
  }
  return n;
}

// Called by the transfer often while data moves and about once a second while none does;
// a non-zero answer ends the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->cancelled() ? 1 : 0;
}

HttpFailure cancelled_failure() { return HttpFailure{HttpFailure::Kind::Cancelled, "the request was cancelled"}; }

bool printable(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

HttpFailure too_large(const Transfer& transfer) {
  if (transfer.own_cap) {
    return HttpFailure{HttpFailure::Kind::TooLarge, fmt::format("the answer is larger than {} bytes", transfer.cap)};
  }
  return HttpFailure{HttpFailure::Kind::CutOff, fmt::format("the answer is larger than {} MiB", kMaxAnswerBytes >> 20)};
}

// An address taken apart by libcurl's own reader, so it is read exactly as a request reads it.
struct Address {
  std::string url, scheme, host, port;
};

std::optional<Address> read_address(const CurlCalls& api, const std::string& base, const std::string& reference) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> url(api.url(), api.url_cleanup);
  if (!url || api.url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // A relative reference is read against the address it came from.
  if (!reference.empty() && api.url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  Address address;
  auto part = [&](CURLUPart which, std::string& out, unsigned flags) {
    char* text = nullptr;
    if (api.url_get(url.get(), which, &text, flags) != CURLUE_OK) return false;
    out = text;
    api.free(text);
    return true;
  };
  if (!part(CURLUPART_URL, address.url, 0) || !part(CURLUPART_SCHEME, address.scheme, 0) ||
      !part(CURLUPART_HOST, address.host, 0) || !part(CURLUPART_PORT, address.port, CURLU_DEFAULT_PORT)) {
    return std::nullopt;
  }
  address.host = ascii_lower(address.host);
  return address;
}

bool redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Redirects::SameHostHttps: each redirect is read here and followed only to https on the host
// and port first asked (with the same credentials, which that host was given already); one
// elsewhere ends the request with the address it led to.
std::expected<IncomingAnswer, HttpFailure> send_within_host(const OutgoingRequest& first, const HttpCaller& caller) {
  auto api = curl_calls();
  if (!api) return std::unexpected(no_client(api.error()));
  HttpCaller once = caller;
  once.redirects = Redirects::None;
  auto origin = read_address(**api, first.url, "");
  OutgoingRequest request = first;
  for (long hops = 0;; ++hops) {
    auto answer = send_http(request, once);
    if (!answer || !redirect_status(answer->status) || answer->location.empty()) return answer;
    auto next = read_address(**api, request.url, answer->location);
    if (!next) return std::unexpected(HttpFailure{HttpFailure::Kind::Redirect, answer->location});
    if (!origin || next->scheme != "https" || next->host != origin->host || next->port != origin->port) {
      std::string shown = next->scheme + "://" + next->host;
      if (next->port != (next->scheme == "https" ? "443" : "80")) shown += ":" + next->port;
      return std::unexpected(HttpFailure{HttpFailure::Kind::Redirect, shown});
    }
    if (hops >= caller.max_redirects) {
      return std::unexpected(HttpFailure{HttpFailure::Kind::Send, fmt::format("more than {} redirects", caller.max_redirects)});
    }
    // As browsers do: a 303, and a 301 or 302 after a POST, is fetched with GET and no body.
    if (answer->status == 303 || ((answer->status == 301 || answer->status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.reset();
    }
    request.url = next->url;
  }
}

}  // namespace

std::expected<IncomingAnswer, HttpFailure> send_http(const OutgoingRequest& request, const HttpCaller& caller) {
  if (caller.redirects == Redirects::SameHostHttps) return send_within_host(request, caller);
  auto shared = shared_client();
  if (!shared) return std::unexpected(no_client(shared.error()));
  SharedClient& client = **shared;
  const CurlCalls& api = client.api();
  CURL* curl = client.take();
  if (!curl) return std::unexpected(HttpFailure{HttpFailure::Kind::Send, "the HTTP client could not be made"});
  auto give_back = [&client](CURL* c) { client.give_back(c); };
  std::unique_ptr<CURL, decltype(give_back)> handle(curl, give_back);

  std::string url = request.url;
  curl_slist* headers = nullptr;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(nullptr, api.slist_free_all);
  std::string connect_to;
  curl_slist* connect_list = nullptr;
  if (!caller.connect_to.empty() && url.starts_with("https://")) {
    url = "http://" + url.substr(8);
    connect_to = "::" + caller.connect_to;  // every host and port goes to the one given
    connect_list = api.slist_append(nullptr, connect_to.c_str());
  }
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> connect_holder(connect_list, api.slist_free_all);

  Transfer transfer;
  transfer.api = &api;
  transfer.curl = curl;
  transfer.cancels = {request.stop, this_service_stop(), quit_cancel()};
  if (transfer.cancelled()) return std::unexpected(cancelled_failure());
  if (request.on_chunk) transfer.sink = &request.on_chunk;
  transfer.follows = caller.redirects != Redirects::None;
  if (request.max_body && (*request.max_body < kMaxAnswerBytes || transfer.sink)) {
    transfer.cap = *request.max_body;
    transfer.own_cap = true;
  }
  char error[CURL_ERROR_SIZE] = {0};
  api.easy_setopt(curl, CURLOPT_SHARE, client.share());
  api.easy_setopt(curl, CURLOPT_URL, url.c_str());
  if (!caller.user_agent.empty()) api.easy_setopt(curl, CURLOPT_USERAGENT, caller.user_agent.c_str());
  api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(caller.limits.total.count()));
  api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(caller.limits.connect.count()));
  api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (caller.redirects != Redirects::None) {
    api.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api.easy_setopt(curl, CURLOPT_MAXREDIRS, caller.max_redirects);
    api.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR,
                     caller.redirects == Redirects::FollowToHttps ? "https" : "http,https");
  }
  // Credentials stay with the host they were meant for: a redirect elsewhere gets none.
  api.easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  api.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  api.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!caller.ca_file.empty()) {
    api.easy_setopt(curl, CURLOPT_CAINFO, caller.ca_file.c_str());
    api.easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
  // A streamed body is a resource to keep byte for byte, announced length included.
  if (!transfer.sink) api.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  api.easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  api.easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  api.easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  api.easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
  api.easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  if (connect_list) api.easy_setopt(curl, CURLOPT_CONNECT_TO, connect_list);
  if (request.basic) {
    api.easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    api.easy_setopt(curl, CURLOPT_USERNAME, request.basic->first.c_str());
    api.easy_setopt(curl, CURLOPT_PASSWORD, request.basic->second.c_str());
  }
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    headers = api.slist_append(headers, line.c_str());
  }
  // No "Expect: 100-continue" pause before a body.
  headers = api.slist_append(headers, "Expect:");
  header_list.reset(headers);
  api.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request.method == "GET") {
    api.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    api.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    api.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    api.easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
  }

  CURLcode code = api.easy_perform(curl);
  std::string text = error[0] ? std::string(error) : std::string(api.easy_strerror(code));
  if (transfer.too_big) return std::unexpected(too_large(transfer));
  if (code == CURLE_ABORTED_BY_CALLBACK && transfer.cancelled()) return std::unexpected(cancelled_failure());
  if (code != CURLE_OK) {
    if (transfer.headers_done) return std::unexpected(HttpFailure{HttpFailure::Kind::CutOff, text});
    if (code == CURLE_OPERATION_TIMEDOUT) return std::unexpected(HttpFailure{HttpFailure::Kind::Timeout, text});
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) {
      return std::unexpected(HttpFailure{HttpFailure::Kind::Connect, text});
    }
    return std::unexpected(HttpFailure{HttpFailure::Kind::Send, text});
  }
  IncomingAnswer answer;
  answer.status = static_cast<int>(response_code(transfer));
  char* type = nullptr;
  if (api.easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type && printable(type)) {
    answer.content_type = type;
  }
  answer.body = std::move(transfer.body);
  answer.streamed = transfer.streamed;
  answer.announced = announced_length(transfer);
  if (redirect_status(answer.status)) answer.location = std::move(transfer.location);
  return answer;
}

void cancel_http_requests() {
  std::lock_guard lock(cancel_mutex);
  cancel_all.request_stop();
}

void reopen_http_requests() {
  std::lock_guard lock(cancel_mutex);
  if (cancel_all.stop_requested()) cancel_all = std::stop_source();
}

}  // namespace hk
