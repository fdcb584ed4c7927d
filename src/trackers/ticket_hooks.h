// ticket_hooks.h: what the trackers do when a task's run starts or its plan is approved.
//
// A task's ticket link is kept under the task's id, or under the key of the agent session it
// runs in. When a run starts and its link's account is still connected with the rule "start"
// on, the linked ticket is moved to its in-progress status; when a plan is approved and the
// rule "plan" is on, the plan is posted once as a comment. Both go to a job on the network
// lane; the task never waits for them. The shell installs these as the tasks' tracker hooks
// (tasks/tracker_hooks.h). Lookups go through the store's door (store_changes.h).
#pragma once

#include <optional>
#include <string>

namespace hk::trackers {

/// Starts, on the network lane, the job that moves the ticket linked under the owner key to
/// its in-progress status.
void spawn_move_on_run_start(const std::string& owner);
/// Starts, on the network lane, the job that posts an approved plan to the ticket linked
/// under the owner key.
void spawn_post_plan_comment(const std::string& owner, const std::string& plan);
/// The hook a run's start calls: finds the link and starts the move when the rules allow it.
void move_ticket_on_run_start(const std::string& task_id, const std::string& agent,
                              const std::optional<std::string>& session);
/// The hook a plan's approval calls: posts the plan when the task (or its session) has a
/// ticket, the rules ask for it, it was not posted yet and the account is still connected.
void post_plan_on_approval(const std::string& task_id, const std::string& agent,
                           const std::optional<std::string>& session, const std::string& plan);

}  // namespace hk::trackers
