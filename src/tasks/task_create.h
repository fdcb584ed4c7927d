// task_create.h: creating a task from the canvas, optionally in a git worktree of its own.
//
// create_task checks the prompt, the agent and the project folder (in that order), gives the
// task an id "hk-{time36}-{n}", and for an own worktree finds the repository, makes the slug,
// suffix, branch and folder (<config>/worktrees/<repo>/<slug>-<suffix>) and runs
// "git worktree add -b"; a project inside a subfolder of its repository works in the same
// subfolder of the worktree. Then, in one hold of the task lock, it keeps the known
// dependencies, a valid parent and the images that lie in the notes folder, carries notes over
// from other cards and adds ticked notes seeded from a ticket. A ticket link is recorded in the
// trackers store (saved first), then tasks.json is saved, and a ready, unheld task starts at
// once. Nothing is recorded when a check fails; the id counter keeps its raise.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"
#include "core/text_limits.h"
#include "tasks/task_records.h"

namespace hk {

/// Caps on the texts a new task keeps, refused by the readers of NewTask and Extra
/// (core/text_limits.h). A prompt may carry pasted logs, so it takes a few hundred KB; a
/// branch name and a ticket's short fields are names; a ticket's address is a URL.
inline constexpr TextLimit kTaskPromptLimit = kib_limit("prompt", 256);
inline constexpr TextLimit kBranchNameLimit = char_limit("branch name", 250);
inline constexpr TextLimit kTicketTitleLimit = char_limit("ticket title", 1000);
inline constexpr TextLimit kTicketUrlLimit = kib_limit("ticket address", 8);
inline constexpr TextLimit kTicketAccountLimit = char_limit("ticket account", 200);
inline constexpr TextLimit kTicketKeyLimit = char_limit("ticket key", 200);
inline constexpr TextLimit kTicketStatusLimit = char_limit("ticket status", 200);
inline constexpr TextLimit kTicketCategoryLimit = char_limit("ticket category", 200);
inline constexpr TextLimit kTicketTypeLimit = char_limit("ticket type", 200);
inline constexpr TextLimit kTicketTypeLabelLimit = char_limit("ticket type label", 200);

/// What the canvas sends for a new task.
struct NewTask {
  std::string project, agent, prompt;
  bool plan_first = false;
  bool worktree = false;
  std::vector<std::string> deps, images;
  std::optional<std::string> parent;
  std::vector<std::string> notes;
  bool copy = false;
};

/// A note to create for the task, ticked.
struct Seed {
  std::string kind, md;
};

/// The tracker ticket a task is made from; copied into the link as it is.
struct TicketRef {
  std::string account, key, url, title, status, cat, type, type_label;
};

/// The rest of a creation: held, a ticket with its seed notes, a branch name of the user's.
struct Extra {
  bool hold = false;
  std::optional<TicketRef> ticket;
  std::vector<Seed> seed;
  std::optional<std::string> branch;
};

constexpr auto json_record(std::type_identity<NewTask>) {
  return record("NewTask", field("project", &NewTask::project).required(),
                field("agent", &NewTask::agent).required(), field("prompt", &NewTask::prompt).required().with(capped(kTaskPromptLimit)),
                field("planFirst", &NewTask::plan_first), field("worktree", &NewTask::worktree),
                field("deps", &NewTask::deps), field("images", &NewTask::images), field("parent", &NewTask::parent),
                field("notes", &NewTask::notes), field("copy", &NewTask::copy));
}

constexpr auto json_record(std::type_identity<Seed>) {
  return record("Seed", field("kind", &Seed::kind), field("md", &Seed::md));
}

constexpr auto json_record(std::type_identity<TicketRef>) {
  using T = TicketRef;
  return record("TicketRef", field("account", &T::account).with(capped(kTicketAccountLimit)),
                field("key", &T::key).with(capped(kTicketKeyLimit)), field("url", &T::url).with(capped(kTicketUrlLimit)),
                field("title", &T::title).with(capped(kTicketTitleLimit)),
                field("status", &T::status).with(capped(kTicketStatusLimit)),
                field("cat", &T::cat).with(capped(kTicketCategoryLimit)),
                field("type", &T::type).with(capped(kTicketTypeLimit)),
                field("typeLabel", &T::type_label).with(capped(kTicketTypeLabelLimit)));
}

constexpr auto json_record(std::type_identity<Extra>) {
  return record("Extra", field("hold", &Extra::hold), field("ticket", &Extra::ticket), field("seed", &Extra::seed),
                field("branch", &Extra::branch).with(capped(kBranchNameLimit)));
}

/// The ASCII letters and digits among the id's last six characters, in their order.
std::string worktree_suffix(std::string_view id);
/// At most 32 of a-z, 0-9 and "-" made from the title; "task" when nothing is left.
std::string worktree_slug(std::string_view title);
/// Runs git in the folder under the log label "worktree"; answers standard output, or git's
/// trimmed error output (possibly empty), or the system's text when git cannot start.
[[nodiscard]] std::expected<std::string, std::string> git_worktree(const std::string& folder,
                                                                   const std::vector<std::string>& args);
/// Removes every entry equal to the text, keeping the order of the rest.
void remove_string(std::vector<std::string>& list, std::string_view text);

/// Creates the task and starts it when it is ready and not held; answers the task as get_task
/// has it then. Fails with "Describe the task first", "Unknown agent {}", "{} is not a
/// folder", "{} is not in a git repository, so it cannot get its own worktree", the system's
/// text for folders that cannot be made, or "git worktree add failed: {}".
[[nodiscard]] std::expected<Task, std::string> create_task_blocking(const NewTask& task, const Extra& extra);

}  // namespace hk
