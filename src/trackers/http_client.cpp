/*
 * Runs blocking HTTP transfers through libcurl and sorts their failures into a few kinds.
 * send_http borrows an easy handle from a process-wide pool, sets its options anew, and lets
 * on_header and on_body fill a Transfer on its stack while curl_easy_perform runs. What those
 * callbacks recorded is judged before curl's own result code, because a refusal by a callback also
 * surfaces as a curl error. The handles share name, TLS session and connection caches through one
 * share object, which takes a separate lock for each kind of data.
 */
#include "trackers/http_client.h"

#include <curl/curl.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace hk {
namespace {

constexpr const char* kUserAgent = "HarborkitZuzo/0.9.5";
constexpr std::size_t kIdleHandles = 8;

std::mutex g_limits_mutex;  // guards g_limits; taken alone
// Copied by send_http when a request starts, so a change leaves running transfers as they were.
HttpTimeLimits g_limits;

#ifdef HARBORKIT_TEST_HOOKS
std::mutex g_test_mutex;  // guards g_test_server; taken alone
std::optional<std::string> g_test_server;

std::string test_server() {
  std::lock_guard lock(g_test_mutex);
  // A value set by set_tracker_test_server wins over the environment variable, even when it is
  // empty.
  if (g_test_server) return *g_test_server;
  const char* env = std::getenv("HARBORKIT_TRACKERS_TEST_SERVER");
  return env ? env : "";
}
#endif

// The process's one client: the shared caches and the idle transfer handles.
class SharedClient {
 public:
  SharedClient() {
    // libcurl's global setup has to come before its other calls. It runs once, because
    // shared_client() builds this object a single time.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    // The lock callbacks must be in place before any handle uses the share: libcurl does no
    // locking of its own for shared data.
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedClient::lock_data);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedClient::unlock_data);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }

  CURL* take() {
    {
      std::lock_guard lock(pool_mutex_);
      if (!idle_.empty()) {
        CURL* handle = idle_.back();
        idle_.pop_back();
        // Drops the options of the previous request, among them pointers to send_http locals that
        // no longer exist. Live connections and caches survive a reset.
        curl_easy_reset(handle);
        return handle;
      }
    }
    return curl_easy_init();
  }

  void give_back(CURL* handle) {
    std::lock_guard lock(pool_mutex_);
    // Limits the handles kept idle, not the transfers running at once: if 10 are out and all come
    // back, 8 are kept and 2 destroyed.
    if (idle_.size() < kIdleHandles) {
      idle_.push_back(handle);
      return;
    }
    curl_easy_cleanup(handle);
  }

  CURLSH* share() const { return share_; }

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

  CURLSH* share_ = nullptr;
  // One lock per kind of shared data, as libcurl asks; each is taken alone.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> data_mutexes_;
  std::mutex pool_mutex_;  // guards idle_; taken alone
  std::vector<CURL*> idle_;
};

SharedClient& shared_client() {
  // Built once, also when the first requests start together; it lives to the end.
  static SharedClient* client = new SharedClient();
  return *client;
}

struct Transfer {
  CURL* curl = nullptr;
  std::size_t cap = kMaxAnswerBytes;
  bool own_cap = false;  // the request set the cap
  std::string body;
  std::string content_type;
  bool headers_done = false;
  bool too_big = false;
};

// Returning anything but n makes libcurl stop with a write error. A body of exactly cap bytes
// passes: with a cap of 10 and 8 bytes held, a chunk of 2 is taken, while a chunk of 3 sets
// too_big and is dropped whole.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  if (transfer->body.size() + n > transfer->cap) {
    transfer->too_big = true;
    return 0;  // ends the transfer
  }
  transfer->body.append(data, n);
  return n;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t n = size * count;
  std::string_view line(data, n);
  if (line == "\r\n" || line == "\n") {
    transfer->headers_done = true;
    if (transfer->own_cap) {
      // A success that declares more than the caller takes is refused before its body.
      long status = 0;
      curl_off_t length = -1;
      curl_easy_getinfo(transfer->curl, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_getinfo(transfer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // The length is -1 when the server declared none; on_body then enforces the cap alone.
      // Statuses outside 200 to 299 are not refused here, but their bodies still count against the
      // cap.
      if (status >= 200 && status <= 299 && length > 0 && static_cast<std::uint64_t>(length) > transfer->cap) {
        transfer->too_big = true;
        return 0;
      }
    }
    return n;
  }
  // A new status line starts the head of the next answer (after a redirect or a 100).
  if (line.starts_with("HTTP/")) {
    transfer->headers_done = false;
    transfer->content_type.clear();
  }
  return n;
}

bool printable(std::string_view text) {
  for (unsigned char c : text) {
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  }
  return true;
}

}  // namespace

void set_tracker_time_limits(HttpTimeLimits limits) {
  std::lock_guard lock(g_limits_mutex);
  g_limits = limits;
}

HttpTimeLimits tracker_time_limits() {
  std::lock_guard lock(g_limits_mutex);
  return g_limits;
}

#ifdef HARBORKIT_TEST_HOOKS
void set_tracker_test_server(std::string host_port) {
  std::lock_guard lock(g_test_mutex);
  g_test_server = std::move(host_port);
}
#endif

std::expected<IncomingAnswer, HttpFailure> send_http(const OutgoingRequest& request) {
  SharedClient& client = shared_client();
  CURL* curl = client.take();
  if (!curl) return std::unexpected(HttpFailure{HttpFailure::Kind::Send, "the HTTP client could not be made"});
  // Gives the handle back on every return path. It is declared before the lists and the Transfer,
  // so it is destroyed after them; the parked handle keeps stale pointers until take() resets it.
  std::unique_ptr<CURL, void (*)(CURL*)> handle(curl, [](CURL* c) { shared_client().give_back(c); });
  HttpTimeLimits limits = tracker_time_limits();

  std::string url = request.url;
  curl_slist* headers = nullptr;
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> header_list(nullptr, curl_slist_free_all);
  std::string connect_to;
  curl_slist* connect_list = nullptr;
#ifdef HARBORKIT_TEST_HOOKS
  if (std::string server = test_server(); !server.empty() && url.starts_with("https://")) {
    url = "http://" + url.substr(8);
    connect_to = "::" + server;  // every host and port goes to the loopback server
    connect_list = curl_slist_append(nullptr, connect_to.c_str());
  }
#endif
  std::unique_ptr<curl_slist, void (*)(curl_slist*)> connect_holder(connect_list, curl_slist_free_all);

  Transfer transfer;
  transfer.curl = curl;
  // A limit at or above kMaxAnswerBytes changes nothing: the cap stays at the maximum and an
  // overflow is reported as CutOff instead of TooLarge.
  if (request.max_body && *request.max_body < kMaxAnswerBytes) {
    transfer.cap = *request.max_body;
    transfer.own_cap = true;
  }
  // Must outlive the transfer, as libcurl writes into it. It starts zeroed so that an unused
  // buffer can be told from a message.
  char error[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_SHARE, client.share());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  // Keeps libcurl from using signals for timeouts, which would not work with several threads
  // sending at once.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Credentials stay with the host they were meant for: a redirect elsewhere gets none.
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  if (connect_list) curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_list);
  if (request.basic) {
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(curl, CURLOPT_USERNAME, request.basic->first.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, request.basic->second.c_str());
  }
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    // The list copies the text, so the temporary line may go away. The list itself is not copied
    // by CURLOPT_HTTPHEADER and has to live until the transfer ends.
    headers = curl_slist_append(headers, line.c_str());
  }
  // No "Expect: 100-continue" pause before a body.
  headers = curl_slist_append(headers, "Expect:");
  header_list.reset(headers);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    // Replaces only the verb in the request line; the body is set up by the POSTFIELDS options
    // below.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    // The explicit size lets the body hold zero bytes. libcurl reads the caller's buffer without
    // copying it, so request must stay unchanged during the transfer.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
  }

  CURLcode code = curl_easy_perform(curl);
  std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(code));
  // Checked before the result code: a callback that returned 0 leaves a curl error behind, which
  // would otherwise be reported as a plain CutOff with curl's text.
  if (transfer.too_big && transfer.own_cap) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::TooLarge, fmt::format("the answer is larger than {} bytes", transfer.cap)});
  }
  if (transfer.too_big) {
    return std::unexpected(HttpFailure{HttpFailure::Kind::CutOff,
                                       fmt::format("the answer is larger than {} MiB", kMaxAnswerBytes >> 20)});
  }
  if (code != CURLE_OK) {
    // Comes before the timeout test, so a time limit hit while the body streams in is a CutOff,
    // and Timeout means that no complete header block had arrived.
    if (transfer.headers_done) return std::unexpected(HttpFailure{HttpFailure::Kind::CutOff, text});
    if (code == CURLE_OPERATION_TIMEDOUT) return std::unexpected(HttpFailure{HttpFailure::Kind::Timeout, text});
    if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY) {
      return std::unexpected(HttpFailure{HttpFailure::Kind::Connect, text});
    }
    return std::unexpected(HttpFailure{HttpFailure::Kind::Send, text});
  }
  // Any HTTP status counts as an answer here, 404 and 500 included; judging it is left to the
  // caller.
  IncomingAnswer answer;
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  answer.status = static_cast<int>(status);
  char* type = nullptr;
  // The type string belongs to the handle, so it is copied before the handle returns to the pool.
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type && printable(type)) {
    answer.content_type = type;
  }
  answer.body = std::move(transfer.body);
  return answer;
}

}  // namespace hk
