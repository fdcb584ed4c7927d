// services.h: the background services' threads and the inboxes that wake them.
//
// Set-up starts the pinger and the usage meter, each a ServiceLoop receiving on its inbox
// whose sending end lives in a process-wide slot (filled once); wake_pinger and
// wake_claude_usage send on those slots and do nothing before set-up created them. A service
// thread exists only where its feature can work: the pinger and the usage meter need a host
// with menu-bar items and (the meter) web views, the usage record needs an endpoint. Every
// thread is joined at exit by stop_services().
#pragma once

#include "meters/update_check.h"

#include <functional>
#include <memory>
#include <string>

#include "core/runtime.h"

namespace hk::meters {

/// A message to the usage meter's worker.
struct UsageMessage {
  enum class Kind { ConfigChanged, Refresh, Reply, LoggedIn, NetworkChanged };
  Kind kind = Kind::Refresh;
  std::string text;  // the page's JSON text for Reply and LoggedIn
};

using PingerInbox = Inbox<bool>;
using UsageInbox = Inbox<UsageMessage>;

/// The body of a service thread, given its loop and its inbox.
using PingerBody = std::function<void(ServiceLoop&, PingerInbox&)>;
using UsageBody = std::function<void(ServiceLoop&, UsageInbox&)>;

/// The sentence the usage meter's state carries where the host has no web views.
inline constexpr std::string_view kUsageNeedsDesktop =
    "The Claude usage meter needs the desktop app: it reads the usage through a web view, which the browser "
    "host does not have.";

/// Creates the pinger's channel, keeps its sending end and starts the pinger thread with body
/// (the pinger's own when empty). The pinger's own body runs only on a host with menu-bar items.
void start_pinger(PingerBody body = nullptr);
/// Creates the usage meter's channel, keeps its sending end and starts its thread with body
/// (the meter's own when empty, and only on a host with web views; elsewhere the state says why
/// there is no meter).
void start_claude_usage(UsageBody body = nullptr);
/// Starts the update service's thread (once per process) with these dependencies.
void start_update_thread(UpdateDeps deps);
/// Logs what the usage record does, tells the settings whether it sends, and starts its thread
/// when the addresses in use name an endpoint.
void start_stats(bool stats_on, std::string version);

/// Asks the pinger to ping at once; nothing happens before the pinger was started.
void wake_pinger();
/// Sends a message to the usage meter; dropped before the meter was started.
void wake_claude_usage(UsageMessage message);
/// The usage meter's channel, or null before it was started (the sign-in window sends on it).
std::shared_ptr<UsageInbox> claude_usage_sender();

}  // namespace hk::meters
