// app_process.h: the real harborkit binary in browser mode, for end-to-end tests.
//
// Starts the binary inside the caller's TempHome, reads the printed address and token, and
// offers small helpers to call commands and read events over HTTP. The process gets SIGTERM
// when the object goes.
#pragma once

#include <chrono>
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
  const std::string& token() const { return token_; }
  /// POST /invoke; answers the reply object {"ok":…, "value"|"error":…}.
  Json invoke(const std::string& cmd, const Json& args, const std::string& window = "main");
  /// Opens the event stream of a window and collects events named `only` (all when empty)
  /// until `want` of them arrived or the timeout passed; `action` runs once the stream is
  /// connected.
  std::vector<Json> events(const std::string& window, std::size_t want, std::chrono::milliseconds timeout,
                           const std::function<void()>& action, const std::string& only = "");
  /// Everything the process wrote to standard error so far is not kept; this is its stdout.
  const std::string& output() const { return output_; }

 private:
  std::optional<Child> child_;
  std::string output_;
  int port_ = 0;
  std::string token_;
};

/// The built binary.
std::string harborkit_binary();

}  // namespace hk::testing
