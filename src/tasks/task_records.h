// task_records.h: the records of tasks.json and how the file is read and written.
//
// tasks.json holds one object with the keys "settings", "tasks", "dismissed" and "notes".
// Reading is lenient about missing keys (each takes its default) and unknown keys (skipped),
// and strict about everything else: a key given twice in one record or a value of the wrong
// type makes the whole file unreadable, so a half-understood file is never taken for the
// truth. Writing always gives every key of every record, in a fixed order (an absent value as
// null), so the file reads back unchanged. Each record is declared once below (json_record.h)
// and both directions follow from that declaration.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"

namespace hk {

/// The task settings: whether waiting tasks start on their own, and Claude Code's mode.
struct Settings {
  bool auto_start = true;  // "auto"
  std::string claude_mode = "auto";
  bool operator==(const Settings&) const = default;
};

/// One task: a prompt for an agent in a project folder, and what its runs did.
struct Task {
  std::string id, project, cwd, agent, prompt, title;
  bool plan_first = false;
  std::optional<std::string> worktree, branch, base;
  std::vector<std::string> deps;
  std::string state, phase;
  std::optional<std::string> session;
  std::uint32_t runs = 0;
  std::int64_t created = 0, updated = 0;
  std::optional<std::int64_t> started;
  std::optional<std::int32_t> exit;
  std::optional<std::string> error;
  std::uint32_t denied = 0;
  std::vector<std::string> denied_tools;
  std::optional<std::string> result, plan;
  std::vector<std::string> queued;
  /// The live run's process id, which leads its own process group; only ever set by this
  /// process (it is cleared on every task at load).
  std::optional<std::uint32_t> pid;
  std::optional<std::string> parent;
  std::vector<std::string> images, steer;
  std::uint32_t steer_read = 0;
  bool hold = false;
  bool operator==(const Task&) const = default;
};

/// One note on a card.
struct Note {
  std::string id, owner, kind, md;
  bool checked = false, sent = false;
  std::int64_t created = 0, order = 0;
  bool operator==(const Note&) const = default;
};

/// The whole store as the interface sees it: the reply of get_tasks and the payload of
/// "tasks://changed". The version counts saves within one run of the application.
struct TasksView {
  std::uint64_t version = 0;
  Settings settings;
  std::vector<Task> tasks;
  std::vector<std::string> dismissed;
  std::vector<Note> notes;
  // Why the store could not be saved, until a save works again; the change is kept in memory.
  std::optional<std::string> save_error;
  bool operator==(const TasksView&) const = default;
};

/// The content of tasks.json.
struct TasksFile {
  Settings settings;
  std::vector<Task> tasks;
  std::vector<std::string> dismissed;
  std::vector<Note> notes;
  bool operator==(const TasksFile&) const = default;
};

constexpr auto json_record(std::type_identity<Settings>) {
  return record("Settings", field("auto", &Settings::auto_start), field("claudeMode", &Settings::claude_mode));
}

constexpr auto json_record(std::type_identity<Task>) {
  return record(
      "Task",
      // What to run, where, and with which agent.
      field("id", &Task::id), field("project", &Task::project), field("cwd", &Task::cwd), field("agent", &Task::agent),
      field("prompt", &Task::prompt), field("title", &Task::title), field("planFirst", &Task::plan_first),
      // The git workspace, and the tasks this one waits for.
      field("worktree", &Task::worktree), field("branch", &Task::branch), field("base", &Task::base),
      field("deps", &Task::deps),
      // Where its runs stand.
      field("state", &Task::state), field("phase", &Task::phase), field("session", &Task::session),
      field("runs", &Task::runs), field("created", &Task::created), field("updated", &Task::updated),
      field("started", &Task::started),
      // How the last run ended; the exit code is a signed 32-bit number, a wider one is refused.
      field("exit", &Task::exit), field("error", &Task::error),
      field("denied", &Task::denied), field("deniedTools", &Task::denied_tools),
      field("result", &Task::result), field("plan", &Task::plan),
      // What the next run takes along.
      field("queued", &Task::queued), field("pid", &Task::pid), field("parent", &Task::parent),
      field("images", &Task::images), field("steer", &Task::steer), field("steerRead", &Task::steer_read),
      field("hold", &Task::hold));
}

constexpr auto json_record(std::type_identity<Note>) {
  return record("Note", field("id", &Note::id), field("owner", &Note::owner), field("kind", &Note::kind),
                field("md", &Note::md), field("checked", &Note::checked), field("sent", &Note::sent),
                field("created", &Note::created), field("order", &Note::order));
}

constexpr auto json_record(std::type_identity<TasksFile>) {
  return record("TasksFile", field("settings", &TasksFile::settings), field("tasks", &TasksFile::tasks),
                field("dismissed", &TasksFile::dismissed), field("notes", &TasksFile::notes));
}

constexpr auto json_record(std::type_identity<TasksView>) {
  return record("TasksView", field("version", &TasksView::version), field("settings", &TasksView::settings),
                field("tasks", &TasksView::tasks), field("dismissed", &TasksView::dismissed),
                field("notes", &TasksView::notes), field("saveError", &TasksView::save_error));
}

Json settings_json(const Settings& settings);
Json task_json(const Task& task);
Json note_json(const Note& note);
/// The view's JSON: "version", "settings", "tasks", "dismissed", "notes", "saveError".
Json tasks_view_json(const TasksView& view);
/// Reads one task record; fails with the reader's text ("duplicate field `id`").
[[nodiscard]] std::expected<Task, std::string> read_task(const Json& value);
/// Parses the text of tasks.json; fails with the parser's or the reader's text.
[[nodiscard]] std::expected<TasksFile, std::string> parse_tasks_file(std::string_view text);
/// The text of tasks.json: pretty JSON with a two-space indent, no final line feed.
std::string tasks_file_text(const TasksFile& file);

}  // namespace hk
