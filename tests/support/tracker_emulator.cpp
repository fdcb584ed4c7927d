/*
 * Answers HTTP requests from a table that the test fills, and keeps a record of what arrived. One
 * handler serves all the registered methods: it records the request, waits if answers are held,
 * picks an answer, and only then sleeps for the delay and fills in the response. Handlers run on
 * the server's threads while the test calls the public methods, so the shared state in Impl is
 * used under one mutex. The destructor must lift the hold before it stops the server.
 */
#include "support/tracker_emulator.h"

#include <httplib.h>

#include <algorithm>
#include <condition_variable>
#include <thread>

#include "core/json.h"

namespace hk::testing {

struct TrackerEmulator::Impl {
  httplib::Server server;
  std::thread thread;
  std::mutex mutex;  // guards answers, recorded, the hold and the counts
  std::condition_variable released;
  bool holding = false;
  std::size_t held = 0;
  // The first map rises and falls with the running requests; the second keeps the highest value
  // the first has reached.
  std::map<std::string, std::size_t> in_hand, most_in_hand;  // by Host, without its port
  // The key is method, space and target, such as "GET /rest/api/3/myself"; each list holds at most
  // one answer per body_has text.
  std::map<std::string, std::vector<EmulatedAnswer>> answers;
  std::optional<EmulatedAnswer> everything;  // one answer for every request while set
  std::vector<RecordedRequest> recorded;
};

// Names are stored in lower case, so a name with capitals finds nothing. A missing header and an
// empty one both give "".
std::string RecordedRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? "" : it->second;
}

namespace {

std::string lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 127 can have, hence the
  // cast to unsigned char first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The target as the client sent it: cpp-httplib splits path and query and decodes them.
std::string target_of(const httplib::Request& req) {
  return req.target.empty() ? req.path : req.target;
}

}  // namespace

TrackerEmulator::TrackerEmulator() : impl_(std::make_unique<Impl>()) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r{req.method, target_of(req), {}, req.body};
    // When a header is repeated, the value visited last replaces the earlier ones.
    for (const auto& [name, value] : req.headers) r.headers[lower(name)] = value;
    std::optional<EmulatedAnswer> answer;
    // "acme.test:443" becomes "acme.test"; without a colon, find gives npos and substr keeps the
    // whole text.
    std::string host = r.header("host").substr(0, r.header("host").find(':'));
    {
      std::unique_lock lock(impl_->mutex);
      // Recorded and counted ahead of the hold, so a test can inspect requests that are still
      // waiting, and they add to the peak for their host.
      impl_->recorded.push_back(r);
      std::size_t now = ++impl_->in_hand[host];
      impl_->most_in_hand[host] = std::max(impl_->most_in_hand[host], now);
      if (impl_->holding) {
        ++impl_->held;
        // Waiting releases the mutex, so other requests and the test's own calls go on. The answer
        // is looked up only afterwards, so one scripted during the hold still applies.
        impl_->released.wait(lock, [&] { return !impl_->holding; });
        --impl_->held;
      }
      if (impl_->everything) {
        answer = impl_->everything;
      } else if (auto it = impl_->answers.find(req.method + " " + r.target); it != impl_->answers.end()) {
        // There is no early exit, so when several texts occur in the body the answer added last
        // wins.
        for (const auto& a : it->second) {
          if (!a.body_has.empty() && req.body.find(a.body_has) != std::string::npos) answer = a;
        }
        // The plain answer is used only if no body text matched.
        if (!answer) {
          for (const auto& a : it->second) {
            if (a.body_has.empty()) answer = a;
          }
        }
      }
    }
    // Lowers the host's count on each way out of the handler, the 404 included, so a request also
    // counts as in hand during its delay. It is created after the block above has released the
    // mutex, which its destructor locks again.
    struct Done {
      Impl* impl;
      std::string host;
      ~Done() {
        std::lock_guard lock(impl->mutex);
        --impl->in_hand[host];
      }
    } done{impl_.get(), host};
    if (!answer) {
      res.status = 404;
      return;
    }
    // Sleeps without the mutex, so one slow answer does not hold up other requests.
    if (answer->delay.count() > 0) std::this_thread::sleep_for(answer->delay);
    res.status = answer->status;
    for (const auto& [name, value] : answer->headers) res.set_header(name.c_str(), value);
    res.set_content(answer->body, answer->content_type.c_str());
  };
  // The pattern ".*" matches every path, so the choice between an answer and a 404 rests with the
  // handler alone.
  for (const char* method : {"GET", "POST", "PATCH", "PUT", "DELETE"}) {
    std::string m = method;
    if (m == "GET") impl_->server.Get(".*", handler);
    if (m == "POST") impl_->server.Post(".*", handler);
    if (m == "PATCH") impl_->server.Patch(".*", handler);
    if (m == "PUT") impl_->server.Put(".*", handler);
    if (m == "DELETE") impl_->server.Delete(".*", handler);
  }
  // One request per connection, said with "Connection: close": an idle kept-alive connection
  // would hold stop() for the whole keep-alive time, and a zero keep-alive wait closes a
  // connection the client may already be sending its next request on ("Empty reply").
  impl_->server.set_keep_alive_max_count(1);
  // Bound before the thread starts, so port() and address() can be used as soon as the constructor
  // returns.
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  // Answers only once the server loop runs; a bound socket already queues connections.
  for (int i = 0; i < 2000 && !impl_->server.is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TrackerEmulator::~TrackerEmulator() {
  // A handler waiting in the hold would never return, and the join below would then wait forever.
  hold_answers(false);
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string TrackerEmulator::address() const { return "127.0.0.1:" + std::to_string(port_); }

void TrackerEmulator::on(const std::string& method, const std::string& target, EmulatedAnswer answer) {
  std::lock_guard lock(impl_->mutex);
  auto& list = impl_->answers[method + " " + target];
  // Scripting the same target and body text again replaces the old answer and moves it to the end
  // of the list. Two on() calls for one target leave one answer; an on_body() call with a text
  // adds a second.
  std::erase_if(list, [&](const EmulatedAnswer& a) { return a.body_has == answer.body_has; });
  list.push_back(std::move(answer));
}

void TrackerEmulator::on_body(const std::string& method, const std::string& target, const std::string& contains,
                              EmulatedAnswer answer) {
  // Overwrites a body_has already set in the answer. An empty text makes this the same as on().
  answer.body_has = contains;
  on(method, target, std::move(answer));
}

// Takes priority over the scripted answers but leaves them in place, so they apply again once this
// is cleared. Held requests read it after their release.
void TrackerEmulator::answer_everything(std::optional<EmulatedAnswer> answer) {
  std::lock_guard lock(impl_->mutex);
  impl_->everything = std::move(answer);
}

void TrackerEmulator::hold_answers(bool hold) {
  std::lock_guard lock(impl_->mutex);
  // The flag changes under the mutex that the waiting handlers use for their check, so none of
  // them can miss the wake-up.
  impl_->holding = hold;
  if (!hold) impl_->released.notify_all();
}

std::size_t TrackerEmulator::held() {
  std::lock_guard lock(impl_->mutex);
  return impl_->held;
}

std::size_t TrackerEmulator::most_at_once(const std::string& host) {
  std::lock_guard lock(impl_->mutex);
  // Uses find because operator[] would add an entry for a host that was never seen.
  auto it = impl_->most_in_hand.find(host);
  return it == impl_->most_in_hand.end() ? 0 : it->second;
}

std::vector<RecordedRequest> TrackerEmulator::requests() {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy, so the caller can go through it while new requests are being recorded.
  return impl_->recorded;
}

std::vector<RecordedRequest> TrackerEmulator::requests_to(const std::string& prefix) {
  std::vector<RecordedRequest> out;
  // requests() locks the mutex itself and a std::mutex cannot be locked twice by one thread, so no
  // lock is taken here.
  for (auto& r : requests()) {
    if (r.target.starts_with(prefix)) out.push_back(r);
  }
  return out;
}

void TrackerEmulator::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  // Clears only the record; the scripted answers and the peaks per host stay.
  impl_->recorded.clear();
}

// Targets are compared as exact text, so the order of query parameters and escapes such as
// "User%20Story" must match what the client sends. The answers go in through on(), so they replace
// plain ones scripted earlier for the same targets, and a later on() replaces them in turn.
TrackerEmulator& TrackerEmulator::with_defaults() {
  on("GET", "/rest/api/3/myself",
     {200, R"({"accountId": "5b10a", "displayName": "Dana Dev", "emailAddress": "dana@acme.test"})"});
  // The last project has no key, so code that reads the list meets an incomplete entry.
  on("GET", "/rest/api/3/project/search?maxResults=100&orderBy=name",
     {200, R"({"values": [{"key": "ALP", "name": "Alpha"}, {"key": "BET", "name": "Beta"}, {"name": "no key"}]})"});
  on("GET", "/rest/api/3/issue/ALP-7?fields=status",
     {200, R"({"fields": {"status": {"name": "In Progress", "statusCategory": {"key": "indeterminate"}}}})"});
  // Two transitions lead to "Done" and one has no id, which exercises both the choice between
  // equals and an unusable entry.
  on("GET", "/rest/api/3/issue/ALP-7/transitions",
     {200, R"({"transitions": [
       {"id": "11", "to": {"name": "In progress", "statusCategory": {"key": "indeterminate"}}},
       {"id": "21", "to": {"name": "Done", "statusCategory": {"key": "done"}}},
       {"id": "31", "to": {"name": "Done", "statusCategory": {"key": "done"}}},
       {"id": "41", "to": {"name": "Code Review", "statusCategory": {"key": "indeterminate"}}},
       {"to": {"name": "No id"}}]})"});
  on("GET", "/acme/_apis/connectionData",
     {200, R"({"authenticatedUser": {"id": "u-1", "providerDisplayName": "Ada Ops",
       "properties": {"Account": {"$type": "System.String", "$value": "ada@acme.test"}}}})"});
  // The names are unsorted, two differ only in case and one entry has no name at all.
  on("GET", "/acme/_apis/projects?$top=200&api-version=7.1",
     {200, R"({"value": [{"name": "beta"}, {"name": "Alpha"}, {"id": "x"}, {"name": "alpha"}]})"});
  on("GET", "/acme/_apis/wit/workitems/42?fields=System.State,System.WorkItemType,System.TeamProject&api-version=7.1",
     {200, R"({"id": 42, "fields": {"System.State": "Active", "System.WorkItemType": "User Story",
       "System.TeamProject": "Alpha"}})"});
  on("GET", "/acme/Alpha/_apis/wit/workitemtypes/User%20Story/states?api-version=7.1",
     {200, R"({"value": [{"name": "New", "category": "Proposed"}, {"name": "Active", "category": "InProgress"},
       {"name": "Resolved", "category": "Resolved"}, {"name": "Closed", "category": "Completed"},
       {"name": "Removed", "category": "Removed"}]})"});
  return *this;
}

// Encodes three bytes at a time as four characters of six bits each. "a" and "b" give "a:b", bytes
// 61 3A 62 in hex, which split into 24, 19, 41 and 34 and yield "YTpi".
std::string basic_auth(const std::string& user, const std::string& password) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string in = user + ":" + password, out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for a one-byte input, which is what
  // an empty user and password give.
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
  }
  // One or two bytes left over are padded to four characters: ":" gives "Og==" and "a:" gives
  // "YTo=".
  if (std::size_t rest = in.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return "Basic " + out;
}

}  // namespace hk::testing
