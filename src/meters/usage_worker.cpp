/*
 * Runs the meter as a loop of single passes; while the meter is on, a pass takes at most one
 * message. Two members carry the timing from pass to pass: due_, the moment of the next check, and
 * running_since_, set while a check is under way. An answer, a sign-in, the time limit or
 * switching the meter off ends a check, and each of them clears running_since_ and sets due_ anew.
 */
#include "meters/usage_worker.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "meters/usage_state.h"

namespace hk::meters {

using std::chrono::milliseconds;

std::string unreachable_text(const std::string& host) {
  return fmt::format("Could not reach {}. Check the network.", host);
}

// due_ is set from the clock inside deps_, so deps_ must stay declared before it. Starting at the
// present moment makes the first check due at once.
UsageWorker::UsageWorker(UsageWorkerDeps deps) : deps_(std::move(deps)), due_(deps_.now()) {}

void UsageWorker::post(std::function<void()> work) {
  // A callback left unset in UsageUi arrives here empty and is skipped.
  if (!work) return;
  if (auto posted = deps_.post(std::move(work)); !posted) {
    log_line(fmt::format("claude usage: main thread unavailable: {}", posted.error()));
  }
}

void UsageWorker::run() {
  while (pass()) {
  }
}

bool UsageWorker::pass() {
  ClaudeUsageConfig config = deps_.config();
  if (!config.enabled) {
    post(deps_.ui.hide_item);
    // While off, the loop waits without a limit; a refresh, a configuration change or a sign-in
    // ends the wait, and the next pass reads the settings again.
    for (;;) {
      UsageReceived got = deps_.receive(std::nullopt);
      if (got.got == InboxWait::Closed) return false;
      if (got.got != InboxWait::Message) continue;
      // The meter is off: answers and network news are discarded.
      if (got.message->kind == UsageMessage::Kind::Reply || got.message->kind == UsageMessage::Kind::NetworkChanged) {
        continue;
      }
      if (got.message->kind == UsageMessage::Kind::LoggedIn) on_signed_in(got.message->text);
      break;
    }
    // Makes a check due as soon as the meter is found switched on.
    due_ = deps_.now();
    running_since_.reset();
    return true;
  }

  post(deps_.ui.create_item);
  bool sign_in_open = deps_.sign_in_open();
  SteadyTime now = deps_.now();
  milliseconds wait;
  if (running_since_) {
    wait = kCheckWait;
  } else if (sign_in_open || now < due_) {
    auto left = std::chrono::duration_cast<milliseconds>(std::max(due_ - now, SteadyTime::duration::zero()));
    wait = std::min(left, kIdleWaitMax);
    if (wait <= kIdleWaitMin) wait = kIdleWaitMin;
  } else {
    std::string org = config.org_id;
    post(deps_.ui.open_worker ? std::function<void()>([open = deps_.ui.open_worker, org] { open(org); })
                              : std::function<void()>());
    running_since_ = now;
    wait = kCheckWait;
  }

  UsageReceived got = deps_.receive(wait);
  switch (got.got) {
    case InboxWait::Closed:
      return false;
    case InboxWait::TimedOut:
      // The age is tested only when a wait runs out, so the 45 s limit is noticed at the end of a
      // 5 s wait, not at the exact moment.
      if (running_since_ && deps_.now() - *running_since_ > kNoAnswerAfter) {
        post(deps_.ui.close_worker);
        set_usage_status(UsageStatus::failed(deps_.host + " did not answer"));
        due_ = deps_.now() + kRetryAfter;
        running_since_.reset();
      }
      break;
    case InboxWait::Message:
      switch (got.message->kind) {
        case UsageMessage::Kind::ConfigChanged:
          break;
        case UsageMessage::Kind::Refresh:
          // During a check a refresh changes nothing, since an answer is already on its way.
          if (!running_since_) due_ = deps_.now();
          break;
        case UsageMessage::Kind::NetworkChanged:
          // A new network is worth a try at once, but only when the last check could not
          // reach the site: the system reports many changes that mean nothing to a working
          // meter.
          if (!running_since_ && network_failures_ > 0) due_ = deps_.now();
          break;
        case UsageMessage::Kind::Reply:
          handle_reply(got.message->text, config);
          break;
        case UsageMessage::Kind::LoggedIn:
          post(deps_.ui.close_sign_in);
          on_signed_in(got.message->text);
          // The window's closing is only posted, so the next passes may still see it open; they
          // then idle in 200 ms steps and start the check once it is gone.
          due_ = deps_.now();
          running_since_.reset();
          break;
      }
      break;
  }
  post(deps_.ui.update_item);
  return true;
}

void UsageWorker::handle_reply(const std::string& text, const ClaudeUsageConfig& config) {
  post(deps_.ui.close_worker);
  SteadyTime arrival = deps_.now();
  // The setting is capped at 2^40 ms before the cast, so a huge unsigned value cannot turn
  // negative, and then raised to at least 60 s.
  milliseconds interval = std::max(milliseconds(static_cast<milliseconds::rep>(
                                       std::min<std::uint64_t>(config.poll_interval_ms, 1ULL << 40))),
                                   kMinInterval);
  running_since_.reset();
  auto reply = read_usage_reply(text);
  // An unreadable reply leaves network_failures_ as it was, as it says nothing sure about the
  // network.
  if (!reply) {
    set_usage_status(
        UsageStatus::failed(fmt::format("unexpected reply ({} chars): {}", count_chars(text), reply.error())));
    due_ = arrival + kRetryAfter;
    return;
  }
  if (reply->offline && !reply->signed_out) {
    // While the site cannot be reached each further attempt waits twice as long, from the
    // interval up to half an hour, so that an offline machine does not open a hidden page
    // every few minutes; any answer from the site ends the back-off.
    set_usage_status(UsageStatus::failed(unreachable_text(deps_.host)));
    milliseconds wait = interval;
    // With a 5 minute interval the waits are 5, 10 and 20 minutes, then 40 cut to 30. Doubling
    // stops at the limit, so a long run of failures cannot overflow the wait.
    for (unsigned i = 0; i < network_failures_ && wait < kOfflineWaitMax; ++i) wait *= 2;
    ++network_failures_;
    due_ = arrival + std::min(wait, kOfflineWaitMax);
    return;
  }
  network_failures_ = 0;
  // Tested before the error, so a reply carrying both counts as signed out.
  if (reply->signed_out) {
    set_usage_status({UsageStatus::Kind::SignedOut, {}});
    due_ = arrival + interval;
    return;
  }
  if (reply->error) {
    set_usage_status(UsageStatus::failed(*reply->error));
    due_ = arrival + std::min(interval, kRetryAfter);
    return;
  }
  sort_limits(reply->limits);
  {
    std::string keys;
    for (const auto& k : reply->keys) {
      if (!keys.empty()) keys += ", ";
      keys += k;
    }
    std::string line;
    {
      auto state = claude_state();
      // Only a new set of keys is logged; changed limit values alone are not, which keeps regular
      // checks out of the log.
      if (keys != state->keys) {
        double now = now_ms_f64();
        std::string parts;
        for (const auto& l : reply->limits) {
          if (!parts.empty()) parts += ", ";
          parts += limit_label(l) + " " + limit_text(l, now);
        }
        line = fmt::format("claude usage: limits {} ({} keys: {})", parts, deps_.host, keys);
        state->keys = keys;
      }
      state->limits = reply->limits;
    }
    if (!line.empty()) log_line(std::move(line));
  }
  set_usage_status({UsageStatus::Kind::Ready, {}});
  // An organisation already in the settings is never replaced by the one in a reply.
  if (config.org_id.empty() && reply->org && !reply->org->empty() && deps_.ui.save_org) {
    post([save = deps_.ui.save_org, org = *reply->org] { save(org); });
  }
  due_ = arrival + interval;
}

void UsageWorker::on_signed_in(const std::string& text) {
  log_line("claude usage: signed in");
  // The status returns to Loading even when the report cannot be read; only the saving is skipped
  // then.
  set_usage_status({UsageStatus::Kind::Loading, {}});
  auto report = read_logged_in(text);
  if (!report || !deps_.ui.save_org) return;
  post([save = deps_.ui.save_org, org = report->org] { save(org); });
}

}  // namespace hk::meters
