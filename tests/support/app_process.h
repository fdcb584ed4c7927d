// app_process.h: the real harborkit binary in browser mode, for end-to-end tests.
//
// Starts the binary inside the caller's TempHome, reads the printed address and token, and
// offers small helpers to call commands over HTTP and read events over a page's WebSocket
// channel. The process gets SIGTERM when the object goes.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/process.h"

namespace hk::testing {

class AppProcess {
 public:
  /// Starts "harborkit --browser" and waits (up to 20 s) for its address line.
  AppProcess();
  ~AppProcess();

  int port() const { return port_; }
  pid_t pid() const { return child_ ? child_->pid() : -1; }
  /// Sends sig and waits up to `limit` for the process to end; its exit code (-1 when a
  /// signal ended it), or none when it was still there (it is then killed).
  std::optional<int> stop(int sig, std::chrono::milliseconds limit);
  /// Kills the process with SIGKILL at once and reaps it; the object is inert afterwards.
  void kill_hard();
  /// The printed address, "http://127.0.0.1:<port>/#token=<token>".
  const std::string& address() const { return address_; }
  const std::string& token() const { return token_; }
  /// POST /invoke; answers the reply object {"ok":…, "value"|"error":…}.
  Json invoke(const std::string& cmd, const Json& args, const std::string& window = "main");
  /// Opens a page channel of a window and collects events named `only` (all when empty)
  /// until `want` of them arrived or the timeout passed; `action` runs once the channel is
  /// open.
  std::vector<Json> events(const std::string& window, std::size_t want, std::chrono::milliseconds timeout,
                           const std::function<void()>& action, const std::string& only = "");
  /// Everything the process wrote to standard error so far is not kept; this is its stdout.
  const std::string& output() const { return output_; }

 private:
  std::optional<Child> child_;
  std::string output_;
  std::string address_;
  int port_ = 0;
  std::string token_;
};

/// Calls a command that must succeed (the test fails otherwise, naming the command) and
/// answers its value (null when it has none).
Json ok(AppProcess& app, const std::string& cmd, const Json& args);
/// Calls a command that must be refused and answers the refusal's sentence.
std::string refusal(AppProcess& app, const std::string& cmd, const Json& args);

/// One page's WebSocket channel to the application, as a test drives it (blocking calls).
class PageChannel {
 public:
  /// Connects to /channel?window=<window> with the token in the X-Harborkit-Token header.
  PageChannel(int port, const std::string& token, const std::string& window);
  ~PageChannel();
  void send(const Json& message);
  /// The next message for which `want` holds (others are skipped), or none after the timeout
  /// or when the channel closed.
  std::optional<Json> next(const std::function<bool(const Json&)>& want, std::chrono::milliseconds timeout);
  /// Sends a call and waits for its answer ({id, ok, value|error}).
  std::optional<Json> call(const std::string& cmd, const Json& args, std::chrono::milliseconds timeout);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint64_t next_id_ = 1;
};

/// The built binary.
std::string harborkit_binary();
/// The resident memory of a process in KiB (VmRSS), or -1.
long resident_kib(pid_t pid);

}  // namespace hk::testing
