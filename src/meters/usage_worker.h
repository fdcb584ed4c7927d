// usage_worker.h: the loop that runs the Claude usage meter.
//
// Each pass reads the claudeUsage settings afresh, decides whether a check is due, asks the
// main thread to open or close the hidden usage page and to create, update or hide the
// menu-bar item, waits on the meter's channel for the page's answer (or a refresh, a
// configuration change, a sign-in), and turns the answer into UsageState. Every outside thing
// the loop touches (the monotonic clock, posting to the main thread, the channel, the
// configuration, whether the sign-in window is open, the main-thread work) comes in through
// UsageWorkerDeps, so the whole timing can be driven by a fake clock in tests.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "config/records.h"
#include "meters/services.h"

namespace hk::meters {

using SteadyTime = std::chrono::steady_clock::time_point;

/// What ended one wait on the meter's inbox.
using UsageReceived = Received<UsageMessage>;

/// The main-thread work the loop asks for; each is posted, never waited for.
struct UsageUi {
  std::function<void()> create_item, update_item, hide_item, close_worker, close_sign_in;
  std::function<void(const std::string& org)> open_worker, save_org;
};

struct UsageWorkerDeps {
  std::function<SteadyTime()> now;
  /// Hands work to the main thread; fails with the reason when the loop takes no more work.
  std::function<std::expected<void, std::string>(std::function<void()>)> post;
  std::function<ClaudeUsageConfig()> config;
  std::function<bool()> sign_in_open;
  /// Waits for the next message at most this long (none: without a limit).
  std::function<UsageReceived(std::optional<std::chrono::milliseconds>)> receive;
  UsageUi ui;
  std::string host;  // the Claude site's host name, for the no-answer text and the log
};

inline constexpr std::chrono::milliseconds kCheckWait{5000};
inline constexpr std::chrono::milliseconds kIdleWaitMax{30000};
inline constexpr std::chrono::milliseconds kIdleWaitMin{200};
inline constexpr std::chrono::milliseconds kNoAnswerAfter{45000};
inline constexpr std::chrono::milliseconds kRetryAfter{120000};
inline constexpr std::chrono::milliseconds kMinInterval{60000};
/// The longest wait between checks while the site cannot be reached.
inline constexpr std::chrono::milliseconds kOfflineWaitMax{30 * 60000};

/// The sentence the meter shows when the Claude site cannot be reached.
std::string unreachable_text(const std::string& host);

class UsageWorker {
 public:
  explicit UsageWorker(UsageWorkerDeps deps);
  /// One pass; false once the channel is closed.
  bool pass();
  /// Passes until the channel is closed.
  void run();
  /// A sign-in report from the sign-in window (also while the meter is off).
  void on_signed_in(const std::string& text);

  SteadyTime due() const { return due_; }
  /// Checks in a row that could not reach the site.
  unsigned network_failures() const { return network_failures_; }
  std::optional<SteadyTime> running_since() const { return running_since_; }

 private:
  void post(std::function<void()> work);
  void handle_reply(const std::string& text, const ClaudeUsageConfig& config);
  UsageWorkerDeps deps_;
  SteadyTime due_;
  std::optional<SteadyTime> running_since_;
  unsigned network_failures_ = 0;
};

}  // namespace hk::meters
