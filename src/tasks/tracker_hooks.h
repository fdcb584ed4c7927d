// tracker_hooks.h: how tasks reach the issue trackers, through hooks the shell installs.
//
// Tasks know tickets only as the TicketRef a new task may carry; what a link is, where it is
// kept and when a ticket moves or gets a comment is the trackers' business. So the task
// subsystem calls these hooks and never the trackers' store: the shell fills them at set-up
// (shell/tracker_wiring.h), and until then each is empty and the task goes on without its
// ticket (a run's start logs that). Hooks are called without any task lock held and return at
// once; tracker work that needs the network runs on its own lane.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace hk {

struct TicketRef;

struct TrackerHooks {
  /// A new task was made from a picked ticket: (task id, ticket).
  std::function<void(const std::string&, const TicketRef&)> link_picked;
  /// A task was removed: (task id).
  std::function<void(const std::string&)> unlink;
  /// A task's plan was approved: (task id, agent, session id or none, the plan's text).
  std::function<void(const std::string&, const std::string&, const std::optional<std::string>&, const std::string&)>
      plan_approved;
  /// A task's run starts: (task id, agent, session id or none).
  std::function<void(const std::string&, const std::string&, const std::optional<std::string>&)> run_started;
};

/// Replaces the hooks (the shell at set-up; tests with the shell's wiring).
void set_tracker_hooks(TrackerHooks hooks);
/// A copy of the installed hooks, each empty until installed.
TrackerHooks tracker_hooks();

}  // namespace hk
