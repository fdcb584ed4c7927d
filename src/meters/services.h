// services.h: the background services' threads and the channels that wake them.
//
// Set-up starts the pinger and the usage meter, each with the receiving end of its channel
// whose sending end lives in a process-wide slot (filled once); wake_pinger and
// wake_claude_usage send on those slots and do nothing before set-up created them. The update
// checker and the usage-record sender are started by set-up as well. Every thread runs until
// the process ends and is never joined.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "meters/channel.h"

namespace hk {

/// A message to the usage meter's worker.
struct UsageMessage {
  enum class Kind { ConfigChanged, Refresh, Reply, LoggedIn };
  Kind kind = Kind::Refresh;
  std::string text;  // the page's JSON text for Reply and LoggedIn
};

using PingerChannel = Channel<bool>;
using UsageChannel = Channel<UsageMessage>;

/// The body of a service thread, given the receiving end of its channel.
using PingerLoop = std::function<void(std::shared_ptr<PingerChannel>)>;
using UsageLoop = std::function<void(std::shared_ptr<UsageChannel>)>;

/// Creates the pinger's channel, keeps its sending end and starts the pinger thread with
/// `loop` as its body (the pinger's own when empty).
void start_pinger(PingerLoop loop = nullptr);
/// Creates the usage meter's channel, keeps its sending end and starts its thread with `loop`
/// as its body (the meter's own when empty).
void start_claude_usage(UsageLoop loop = nullptr);
/// Starts the update checker's thread.
void start_update_thread();
/// Starts the usage-record thread; it looks at the stats switch before every attempt.
void start_stats_thread();

/// Asks the pinger to ping at once; nothing happens before the pinger was started.
void wake_pinger();
/// Sends a message to the usage meter; dropped before the meter was started.
void wake_claude_usage(UsageMessage message);
/// The usage meter's channel, or null before it was started (the sign-in window sends on it).
std::shared_ptr<UsageChannel> claude_usage_sender();

}  // namespace hk
