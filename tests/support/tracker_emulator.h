// tracker_emulator.h: a loopback server standing in for Jira Cloud v3 and Azure DevOps 7.1.
//
// The trackers reach it through the test builds' address override (every https request goes
// to 127.0.0.1:port, its Host header naming the tracker it was meant for). Answers are
// scripted per method and path with query ("GET /rest/api/3/myself"); a request nobody
// scripted gets 404 with an empty body. Every request is recorded (method, path with query,
// headers, body) so tests check exactly what was sent. with_defaults() scripts a small Jira
// site and an Azure DevOps organization that answer every request the account commands make.
// An answer can also be scripted for requests whose body holds a text (two searches on one
// address), and one answer can stand in for every request (a tracker that is down). Answers
// can be held back until the test lets them go (a tracker that stalls), and the emulator
// counts how many requests for one host it had in hand at once.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace hk::testing {

struct EmulatedAnswer {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // before the head is sent
  std::map<std::string, std::string> headers = {};  // more answer headers ("Location")
  std::string body_has = {};  // when set, answers only a request whose body holds this text
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lower_name) const;
};

class TrackerEmulator {
 public:
  /// Starts serving on a free loopback port; tests point the trackers at address().
  TrackerEmulator();
  ~TrackerEmulator();
  TrackerEmulator(const TrackerEmulator&) = delete;
  TrackerEmulator& operator=(const TrackerEmulator&) = delete;

  int port() const { return port_; }
  /// "127.0.0.1:port", the value of the override.
  std::string address() const;
  /// Scripts the answer to "METHOD target" (target with its query, as sent). An answer with
  /// `body_has` goes before the plain one of the same target when the request body holds it.
  void on(const std::string& method, const std::string& target, EmulatedAnswer answer);
  /// Scripts the answer to "METHOD target" requests whose body contains the text; it is
  /// chosen before the answer of on().
  void on_body(const std::string& method, const std::string& target, const std::string& contains,
               EmulatedAnswer answer);
  /// Answers every request with this answer while it is set (none: the scripted answers again).
  void answer_everything(std::optional<EmulatedAnswer> answer);
  /// While on, every request is recorded and then waits, unanswered, until holding is turned
  /// off (or the emulator goes).
  void hold_answers(bool hold);
  /// Requests waiting in the hold now.
  std::size_t held();
  /// The most requests for this Host (as sent, without port) that were in hand at once.
  std::size_t most_at_once(const std::string& host);
  /// Scripts the default Jira site (token "jira-token-1", e-mail "dev@acme.test") and Azure
  /// DevOps organization (token "ado-token-12").
  TrackerEmulator& with_defaults();
  std::vector<RecordedRequest> requests();
  /// The recorded requests whose target starts with prefix.
  std::vector<RecordedRequest> requests_to(const std::string& prefix);
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

/// "Basic " + base64(user:password), as the trackers must send it.
std::string basic_auth(const std::string& user, const std::string& password);

}  // namespace hk::testing
