#include "tasks/task_records.h"

#include <limits>

#include <fmt/format.h>

namespace hk {
namespace {

Json opt_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

template <class T>
Json opt_number(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

std::optional<std::string> read_settings(const Json& v, Settings& out) {
  RecordReader r(v, "Settings");
  r.opt("auto", out.auto_start).opt("claudeMode", out.claude_mode);
  return r.error();
}

std::optional<std::string> read_note(const Json& v, Note& out) {
  RecordReader r(v, "Note");
  r.opt("id", out.id).opt("owner", out.owner).opt("kind", out.kind).opt("md", out.md);
  r.opt("checked", out.checked).opt("sent", out.sent).opt("created", out.created).opt("order", out.order);
  return r.error();
}

// The exit code is a signed 32-bit number; the generic readers stop at 64 bits.
std::optional<std::string> narrow_exit(const std::optional<std::int64_t>& wide, std::optional<std::int32_t>& out) {
  if (!wide) {
    out.reset();
    return std::nullopt;
  }
  if (*wide < std::numeric_limits<std::int32_t>::min() || *wide > std::numeric_limits<std::int32_t>::max()) {
    return fmt::format("invalid value: integer `{}`, expected i32", *wide);
  }
  out = static_cast<std::int32_t>(*wide);
  return std::nullopt;
}

}  // namespace

Json settings_json(const Settings& s) {
  Json out = Json::object();
  out["auto"] = s.auto_start;
  out["claudeMode"] = s.claude_mode;
  return out;
}

Json task_json(const Task& t) {
  Json out = Json::object();
  out["id"] = t.id;
  out["project"] = t.project;
  out["cwd"] = t.cwd;
  out["agent"] = t.agent;
  out["prompt"] = t.prompt;
  out["title"] = t.title;
  out["planFirst"] = t.plan_first;
  out["worktree"] = opt_json(t.worktree);
  out["branch"] = opt_json(t.branch);
  out["base"] = opt_json(t.base);
  out["deps"] = Json(t.deps);
  out["state"] = t.state;
  out["phase"] = t.phase;
  out["session"] = opt_json(t.session);
  out["runs"] = t.runs;
  out["created"] = t.created;
  out["updated"] = t.updated;
  out["started"] = opt_number(t.started);
  out["exit"] = opt_number(t.exit);
  out["error"] = opt_json(t.error);
  out["denied"] = t.denied;
  out["deniedTools"] = Json(t.denied_tools);
  out["result"] = opt_json(t.result);
  out["plan"] = opt_json(t.plan);
  out["queued"] = Json(t.queued);
  out["pid"] = opt_number(t.pid);
  out["parent"] = opt_json(t.parent);
  out["images"] = Json(t.images);
  out["steer"] = Json(t.steer);
  out["steerRead"] = t.steer_read;
  out["hold"] = t.hold;
  return out;
}

Json note_json(const Note& n) {
  Json out = Json::object();
  out["id"] = n.id;
  out["owner"] = n.owner;
  out["kind"] = n.kind;
  out["md"] = n.md;
  out["checked"] = n.checked;
  out["sent"] = n.sent;
  out["created"] = n.created;
  out["order"] = n.order;
  return out;
}

std::expected<Task, std::string> read_task(const Json& v) {
  Task t;
  std::optional<std::int64_t> exit_code;
  RecordReader r(v, "Task");
  r.opt("id", t.id).opt("project", t.project).opt("cwd", t.cwd).opt("agent", t.agent);
  r.opt("prompt", t.prompt).opt("title", t.title).opt("planFirst", t.plan_first);
  r.opt("worktree", t.worktree).opt("branch", t.branch).opt("base", t.base).opt("deps", t.deps);
  r.opt("state", t.state).opt("phase", t.phase).opt("session", t.session).opt("runs", t.runs);
  r.opt("created", t.created).opt("updated", t.updated).opt("started", t.started).opt("exit", exit_code);
  r.opt("error", t.error).opt("denied", t.denied).opt("deniedTools", t.denied_tools);
  r.opt("result", t.result).opt("plan", t.plan).opt("queued", t.queued).opt("pid", t.pid);
  r.opt("parent", t.parent).opt("images", t.images).opt("steer", t.steer).opt("steerRead", t.steer_read);
  r.opt("hold", t.hold);
  if (auto err = r.error()) return std::unexpected(*err);
  if (auto err = narrow_exit(exit_code, t.exit)) return std::unexpected(*err);
  return t;
}

std::expected<TasksFile, std::string> parse_tasks_file(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& root = *parsed;
  TasksFile file;
  // The reader refuses a repeated top-level key and a wrong-typed dismissed list; the three
  // record lists are read below from the members themselves, so null is refused there too.
  Json ignored;
  RecordReader r(root, "TasksFile");
  r.opt("settings", ignored).opt("tasks", ignored).opt("dismissed", file.dismissed).opt("notes", ignored);
  if (auto err = r.error()) return std::unexpected(*err);
  if (const Json* settings = find_member(root, "settings")) {
    if (auto err = read_settings(*settings, file.settings)) return std::unexpected(*err);
  }
  if (const Json* tasks = find_member(root, "tasks")) {
    if (!tasks->is_array()) return std::unexpected("invalid type: " + describe_json(*tasks) + ", expected a sequence");
    for (const auto& item : *tasks) {
      auto task = read_task(item);
      if (!task) return std::unexpected(task.error());
      file.tasks.push_back(std::move(*task));
    }
  }
  if (const Json* notes = find_member(root, "notes")) {
    if (!notes->is_array()) return std::unexpected("invalid type: " + describe_json(*notes) + ", expected a sequence");
    for (const auto& item : *notes) {
      Note note;
      if (auto err = read_note(item, note)) return std::unexpected(*err);
      file.notes.push_back(std::move(note));
    }
  }
  return file;
}

std::string tasks_file_text(const TasksFile& file) {
  Json root = Json::object();
  root["settings"] = settings_json(file.settings);
  Json tasks = Json::array();
  for (const auto& t : file.tasks) tasks.push_back(task_json(t));
  root["tasks"] = std::move(tasks);
  root["dismissed"] = Json(file.dismissed);
  Json notes = Json::array();
  for (const auto& n : file.notes) notes.push_back(note_json(n));
  root["notes"] = std::move(notes);
  return to_pretty(root);
}

}  // namespace hk
