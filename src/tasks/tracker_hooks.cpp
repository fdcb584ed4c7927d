#include "tasks/tracker_hooks.h"

#include "core/locked.h"

namespace hk {
namespace {

Locked<TrackerHooks> g_hooks;  // taken alone and only to copy

}  // namespace

void set_tracker_hooks(TrackerHooks hooks) { *g_hooks.lock() = std::move(hooks); }

TrackerHooks tracker_hooks() { return *g_hooks.lock(); }

}  // namespace hk
