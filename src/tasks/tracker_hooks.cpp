#include "tasks/tracker_hooks.h"

#include <mutex>

namespace hk {
namespace {

std::mutex g_mutex;  // guards g_hooks; taken alone
TrackerHooks g_hooks;

}  // namespace

void set_tracker_hooks(TrackerHooks hooks) {
  std::lock_guard lock(g_mutex);
  g_hooks = std::move(hooks);
}

TrackerHooks tracker_hooks() {
  std::lock_guard lock(g_mutex);
  return g_hooks;
}

}  // namespace hk
