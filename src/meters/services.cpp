#include "meters/services.h"

#include <atomic>
#include <mutex>
#include <thread>


namespace hk {
namespace {

// The sending ends, filled once by set-up. Guarded by g_slots_mutex, taken only for a moment.
std::mutex g_slots_mutex;
std::shared_ptr<PingerChannel> g_pinger;
std::shared_ptr<UsageChannel> g_usage;

// The pinger's round: the pinging itself comes with the meters; until then the thread only
// takes its wake-ups, so a wake is never an error and nothing piles up.
void pinger_loop(std::shared_ptr<PingerChannel> wake) {
  for (;;) wake->receive();
}

void claude_usage_loop(std::shared_ptr<UsageChannel> messages) {
  for (;;) messages->receive();
}

// The checks and the usage record come with the meters; until then both threads end at once.
void update_loop() {}

void stats_loop() {}

}  // namespace

void start_pinger(PingerLoop loop) {
  auto channel = std::make_shared<PingerChannel>();
  {
    std::lock_guard lock(g_slots_mutex);
    if (g_pinger) return;  // one pinger per process
    g_pinger = channel;
  }
  std::thread(loop ? std::move(loop) : PingerLoop(pinger_loop), channel).detach();
}

void start_claude_usage(UsageLoop loop) {
  auto channel = std::make_shared<UsageChannel>();
  {
    std::lock_guard lock(g_slots_mutex);
    if (g_usage) return;  // one usage meter per process
    g_usage = channel;
  }
  std::thread(loop ? std::move(loop) : UsageLoop(claude_usage_loop), channel).detach();
}

void start_update_thread() { std::thread(update_loop).detach(); }

void start_stats_thread() { std::thread(stats_loop).detach(); }

void wake_pinger() {
  std::shared_ptr<PingerChannel> channel;
  {
    std::lock_guard lock(g_slots_mutex);
    channel = g_pinger;
  }
  if (channel) channel->send(true);
}

void wake_claude_usage(UsageMessage message) {
  if (auto channel = claude_usage_sender()) channel->send(std::move(message));
}

std::shared_ptr<UsageChannel> claude_usage_sender() {
  std::lock_guard lock(g_slots_mutex);
  return g_usage;
}

}  // namespace hk
