// task_actions.h: what the user does to a task that exists, and messages to tasks and sessions.
//
// task_action applies one of eight actions ("run", "send", "stop", "start", "retry",
// "remove", "approve", "continue"); each judges the task's state on a copy taken first and
// changes the live record, found again by id under lock_tasks, so a task removed meanwhile is
// passed over. steer_task delivers a message the way the task's state allows: "added" to a
// queued task's prompt, "live" to a running agent's input or "queued" for its next run, and
// "started" as the message of a new run. continue_session writes to an agent session found in
// the transcripts, through the task that owns it or a new task that resumes it. No lock is held
// while a run starts, a store is saved or a tracker is asked; only "remove" stops a run while
// it holds the task lock, and it takes the trackers' lock after releasing it.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/text_limits.h"
#include "tasks/task_records.h"

namespace hk {

inline constexpr std::string_view kRetryMessage = "Continue where you stopped.";
inline constexpr std::string_view kApproveMessage = "The plan is approved. Implement it now.";
inline constexpr std::string_view kContinueMessage =
    "Your last turn ended before your todo list was done. Anything you started in the background (agents, shells) "
    "and did not get a result from was stopped when the turn ended, so redo what you still need in the foreground "
    "and wait for it. Then finish the remaining todos.";
/// Sessions whose cards stay hidden; the oldest go first.
inline constexpr std::size_t kMaxDismissed = 500;

/// Caps on the texts of message_task and continue_session, refused by their argument readers
/// (core/text_limits.h). A message may carry pasted logs, as a prompt may; a session's title
/// is cut to its first line of 80 characters for the card, so a longer one is never typed.
inline constexpr TextLimit kTaskMessageLimit = kib_limit("message", 256);
inline constexpr TextLimit kSessionTitleLimit = char_limit("title", 1000);

/// Applies the action to the task. Fails with "This task no longer exists", "Unknown action
/// {}", the action's refusal sentence, or the error of the run's start.
[[nodiscard]] std::expected<void, std::string> task_action_blocking(const std::string& id, const std::string& action);
/// Delivers a message to the task: "added", "live", "queued" or "started". Fails with "Write
/// a message first", "This task no longer exists" or the error of the run's start.
[[nodiscard]] std::expected<std::string, std::string> steer_task(const std::string& id, const std::string& text);
/// Clears the task's hold and stamps it; does not save. Unknown ids change nothing.
void release_hold(const std::string& id);
/// Sends the text to the agent session: through the task that has the session (letter case
/// aside), else through a new "done" task that resumes it. Answers that task after the step.
/// Fails with "Write a message first", "Unknown agent {}", "This session cannot be continued
/// here", "{} no longer exists", or the error of the step.
[[nodiscard]] std::expected<Task, std::string> continue_session_blocking(const std::string& agent,
                                                                         const std::string& cwd,
                                                                         const std::string& session,
                                                                         const std::string& title,
                                                                         const std::string& text);

}  // namespace hk
