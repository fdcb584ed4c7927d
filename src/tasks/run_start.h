// run_start.h: starting one agent run for a task.
//
// start_run composes the run's first message (the prompt or a given message, the task's
// ticked notes and the pictures that go with them), builds the command line of Claude Code or
// Codex, starts the program in the task's folder as the leader of its own process group, hands
// it the first message, starts the reader of its output, marks the task "running" and
// lets a linked ticket move. A task is started by one caller at a time: a start under way
// counts as running for every other caller. No lock is held while the program is looked for
// or started; lock_tasks and lock_runs are never held together.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/process.h"
#include "tasks/task_records.h"
#include "tasks/task_store.h"

namespace hk {

/// The ticked, unsent notes of a task: their ids, their joined texts and their pictures.
struct TickedNotes {
  std::vector<std::string> ids;
  std::string text;
  std::vector<std::string> images;
};

/// What a run is started with, apart from the program's path.
struct RunCommand {
  std::vector<std::string> args;
  /// The first message for standard input; none: standard input is the null device.
  std::optional<std::string> first_message;
  /// Standard input stays open for steering (Claude Code) instead of closing after the message.
  bool keep_input = false;
  std::vector<EnvEdit> env;  // set for this agent, after the removed variables
  /// Pictures passed as arguments (Codex); they are not listed in the message then.
  bool images_as_args = false;
  /// The index in args of the prompt given as an argument (a resumed Codex run).
  std::optional<std::size_t> prompt_arg;
};

inline constexpr std::string_view kPlanFirstInstruction =
    "\n\nFirst look around and write a short plan with the update_plan tool. Do not change any files yet. Stop "
    "when the plan is ready: I will approve it before you start.";
inline constexpr std::string_view kImagesHeader = "Attached images (open them with the Read tool):";

/// The task's ticked notes; the store is locked by the caller.
TickedNotes ticked_notes(const TaskStore& store, std::string_view task_id);
/// The text with a list of the pictures after it; the text alone without pictures.
std::string notes_block(std::string text, const std::vector<std::string>& images);
/// One stream-json user line for Claude Code's standard input, ending with a line feed.
std::string user_message_json(std::string_view text);
/// The arguments as the log shows them: a prompt (white space, not a path) as "<prompt>".
std::vector<std::string> loggable_args(const std::vector<std::string>& args);
/// True when the folder or one above it holds an entry named ".git".
bool in_git_checkout(const std::filesystem::path& folder);
/// The command of a run of the task: its arguments, first message and environment.
RunCommand run_command(const Task& task, const std::optional<std::string>& message, const TickedNotes& notes,
                       const std::string& claude_mode, bool in_git);

/// Starts a run of the task with its prompt, or with the given message in its place. Fails
/// with a sentence: "Harborkit is quitting", "This task no longer exists", "This task is
/// already running", or (the task is then "failed") the program not found, the folder gone,
/// or "could not start {}: {}".
[[nodiscard]] std::expected<void, std::string> start_run(const std::string& task_id,
                                                         const std::optional<std::string>& message);


}  // namespace hk
