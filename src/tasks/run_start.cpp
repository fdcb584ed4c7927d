/*
 * Starts an agent program for a task and hands the live process to its reader. start_run checks
 * and marks the task under lock_tasks, works on copies while it builds the command and finds the
 * program, then takes the lock again to mark the task running. The starting set covers the time
 * between, and fail_start clears it when a step fails. run_command decides how the prompt travels:
 * as a JSON line to Claude Code, on the input or as an argument to Codex. Near the end RunReaders
 * goes to a blocking job, where read_run_output follows the run and winds it up.
 */
#include "tasks/run_start.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "core/runtime.h"

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "core/time.h"
#include "programs/agents.h"
#include "programs/git_runner.h"
#include "programs/launch.h"
#include "programs/shell_path.h"
#include "tasks/notes.h"
#include "tasks/run_control.h"
#include "tasks/run_output.h"
#include "tasks/run_registry.h"
#include "tasks/tracker_hooks.h"

namespace hk {
namespace fs = std::filesystem;

namespace {

struct AgentProgram {
  std::string program, display;
};

std::optional<AgentProgram> agent_program(std::string_view agent) {
  if (agent == "claude") return AgentProgram{"claude", "Claude Code (claude)"};
  if (agent == "codex") return AgentProgram{"codex", "Codex (codex)"};
  return std::nullopt;
}

// A picture saved in the notes folder: "img-…" directly inside a folder named "notes".
std::optional<fs::path> notes_folder_of(const std::string& path) {
  fs::path p(path);
  if (!p.filename().string().starts_with("img-")) return std::nullopt;
  fs::path folder = p.parent_path();
  if (folder.filename() != "notes") return std::nullopt;
  return folder;
}

void add_unique(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// A failure after start_run has put the task in starting must come through here, or the mark would
// stay and later starts would be refused as already running. The error is answered back so that
// the caller can return it at once.
std::string fail_start(const std::string& task_id, std::string error) {
  log_line(fmt::format("tasks: {} could not start: {}", task_id, error));
  {
    auto store = lock_tasks();
    store->starting.erase(task_id);
    for (auto& task : store->tasks) {
      if (task.id != task_id) continue;
      task.state = "failed";
      task.error = error;
      task.pid.reset();
      task.updated = now_ms();
    }
  }
  save_tasks();
  return error;
}

// A missing hook is logged and does not fail the start, since the agent already runs by then.
void ticket_hook(const std::string& task_id, const std::string& agent, const std::optional<std::string>& session) {
  auto hook = tracker_hooks().run_started;
  if (!hook) return log_line(fmt::format("trackers: ticket moves at a run's start are not set up, {} skipped", task_id));
  hook(task_id, agent, session);
}

}  // namespace

TickedNotes ticked_notes(const TaskStore& store, std::string_view task_id) {
  std::vector<const Note*> ticked;
  for (const auto& note : store.notes) {
    if (note.owner == task_id && note.checked && !note.sent) ticked.push_back(&note);
  }
  // Stable, so notes with the same order value keep the order they have in the store.
  std::stable_sort(ticked.begin(), ticked.end(), [](const Note* a, const Note* b) { return a->order < b->order; });
  TickedNotes out;
  const fs::path notes_dir = store.config_dir / "notes";
  for (const Note* note : ticked) {
    // Taken before the text is looked at, so a blank note is marked as sent too.
    out.ids.push_back(note->id);
    auto text = trim(note->md);
    if (!text.empty()) {
      if (!out.text.empty()) out.text += "\n\n";
      out.text += text;
    }
    for (const auto& target : note_image_links(note->md)) {
      std::error_code ec;
      // A linked picture goes along only when it lies directly in the notes folder and still
      // exists as a file; other links stay as mere text.
      if (fs::path(target).parent_path() != notes_dir || !fs::is_regular_file(target, ec)) continue;
      add_unique(out.images, target);
    }
  }
  return out;
}

std::string notes_block(std::string text, const std::vector<std::string>& images) {
  if (images.empty()) return text;
  text += "\n\n";
  text += kImagesHeader;
  for (const auto& path : images) text += "\n- " + path;
  return text;
}

// The agent reads its input line by line, so the JSON must stay on one line: line breaks inside
// the text are escaped, and the newline at the end completes the message.
std::string user_message_json(std::string_view text) {
  Json content = Json::array();
  content.push_back(Json{{"type", "text"}, {"text", std::string(text)}});
  Json line{{"type", "user"},
            {"message", Json{{"role", "user"}, {"content", std::move(content)}}},
            {"parent_tool_use_id", nullptr},
            {"session_id", ""}};
  return to_compact(line) + "\n";
}

// Answers one entry per argument in the same order, which lets start_run overwrite the prompt by
// its index. An argument with a space in it is hidden unless it starts with a slash: "fix the bug"
// becomes the placeholder, "/srv/my notes" stays.
std::vector<std::string> loggable_args(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    bool spaced = false;
    for (char32_t cp : utf8_decode(arg)) spaced = spaced || is_unicode_space(cp);
    out.push_back(spaced && !arg.starts_with("/") ? "<prompt>" : arg);
  }
  return out;
}

// Looks for .git in the folder and then its parents: for /a/b that is /a/b, /a and /, where
// has_relative_path turns false and ends the loop. lstat accepts a file as well as a folder, so a
// worktree, whose .git is a file, counts.
bool in_git_checkout(const fs::path& folder) {
  fs::path dir = folder;
  for (;;) {
    struct stat st {};
    if (::lstat((dir / ".git").c_str(), &st) == 0) return true;
    if (!dir.has_relative_path()) return false;
    dir = dir.parent_path();
  }
}

RunCommand run_command(const Task& task, const std::optional<std::string>& message, const TickedNotes& notes,
                       const std::string& claude_mode, bool in_git) {
  RunCommand command;
  const std::string& base = message ? *message : task.prompt;
  std::string text = base;
  if (!notes.text.empty()) text = trim(base).empty() ? notes.text : base + "\n\n" + notes.text;
  std::vector<std::string> images;
  if (!message) images = task.images;
  for (const auto& image : notes.images) add_unique(images, image);
  const bool codex = task.agent != "claude";
  // Pictures go as -i arguments only with the first prompt of a Codex task; in the other cases
  // their paths are listed in the text.
  command.images_as_args = codex && !message && !task.session;
  if (!command.images_as_args) text = notes_block(std::move(text), images);

  if (!codex) {
    // The plan phase overrides the setting, and a setting other than auto becomes acceptEdits.
    std::string mode = task.phase == "plan" ? "plan" : (claude_mode == "auto" ? "auto" : "acceptEdits");
    command.args = {"-p", "--input-format", "stream-json", "--output-format", "stream-json", "--verbose",
                    "--replay-user-messages", "--permission-mode", mode};
    std::vector<std::string> folders;
    auto note_folder = [&](const std::string& path) {
      if (auto folder = notes_folder_of(path)) add_unique(folders, folder->string());
    };
    // The task's own pictures are not listed again with a follow-up message, yet their folders are
    // still opened to the agent, as the resumed session can refer to them.
    for (const auto& path : task.images) note_folder(path);
    for (const auto& path : images) note_folder(path);
    for (const auto& path : note_image_links(text)) note_folder(path);
    for (const auto& folder : folders) command.args.insert(command.args.end(), {"--add-dir", folder});
    if (task.session) command.args.insert(command.args.end(), {"--resume", *task.session});
    command.first_message = user_message_json(text);
    command.keep_input = true;
    command.env.push_back({"CLAUDE_CODE_ENABLE_TODO_TOOLS", "1"});
    return command;
  }

  std::string sandbox = "workspace-write";
  if (task.phase == "plan") {
    text += kPlanFirstInstruction;
    sandbox = "read-only";
  }
  command.args = {"exec"};
  if (command.images_as_args) {
    for (const auto& image : images) command.args.insert(command.args.end(), {"-i", image});
  }
  command.args.insert(command.args.end(), {"--json", "--sandbox", sandbox});
  if (!in_git) command.args.push_back("--skip-git-repo-check");
  if (!task.session) {
    command.args.push_back("-");
    command.first_message = std::move(text);
    return command;
  }
  command.args.insert(command.args.end(), {"resume", *task.session});
  // Taken before the prompt is added, so it is the prompt's own index: exec, --json, --sandbox,
  // workspace-write, resume and the id make 6. A prompt that starts with a dash gets a space in
  // front, or it would be read as an option.
  command.prompt_arg = command.args.size();
  command.args.push_back(text.starts_with("-") ? " " + text : text);
  return command;
}

std::expected<void, std::string> start_run(const std::string& task_id, const std::optional<std::string>& message) {
  Task task;
  TickedNotes notes;
  std::string claude_mode;
  fs::path home;
  {
    auto store = lock_tasks();
    if (store->quitting) return std::unexpected("Harborkit is quitting");
    auto it = std::find_if(store->tasks.begin(), store->tasks.end(), [&](const Task& t) { return t.id == task_id; });
    if (it == store->tasks.end()) return std::unexpected("This task no longer exists");
    // A start under way counts as running, so a second caller never starts a second program.
    if (it->state == "running" || store->starting.contains(task_id)) {
      return std::unexpected("This task is already running");
    }
    task = *it;
    notes = ticked_notes(*store, task_id);
    claude_mode = store->settings.claude_mode;
    home = store->home;
    // Marked in the same locked step as the checks, so two callers cannot both pass them.
    store->starting.insert(task_id);
  }

  auto agent = agent_program(task.agent);
  if (!agent) return std::unexpected(fail_start(task_id, fmt::format("Unknown agent {}", task.agent)));
  const bool in_git = task.agent == "codex" && in_git_checkout(task.cwd);
  RunCommand command = run_command(task, message, notes, claude_mode, in_git);

  auto shell_path = login_shell_path();
  std::string path_text = shell_path ? *shell_path : app_path_text();
  auto program = find_cli(agent->program, path_text, home);
  if (!program) {
    std::string folders;
    for (const auto& dir : cli_search_dirs(home)) folders += (folders.empty() ? "" : ", ") + dir.string();
    log_line(fmt::format("tasks: {} not found in PATH ({} folders) or {}", agent->program,
                         split(path_text, ':').size(), folders));
    return std::unexpected(fail_start(
        task_id, fmt::format("{} was not found. Install it, or check that `which {}` works in your terminal.",
                             agent->display, agent->program)));
  }
  std::error_code ec;
  if (!fs::is_directory(task.cwd, ec)) return std::unexpected(fail_start(task_id, task.cwd + " no longer exists"));

  ProcessOptions options;
  options.argv.push_back(program->string());
  options.argv.insert(options.argv.end(), command.args.begin(), command.args.end());
  options.cwd = task.cwd;
  options.env = {{"CLAUDECODE", std::nullopt}, {"CLAUDE_CODE_ENTRYPOINT", std::nullopt}};
  options.env.insert(options.env.end(), command.env.begin(), command.env.end());
  set_path_env(options, child_path_env(*program, path_text));
  // Codex resuming a session has its prompt among the arguments and sets no input here. For the
  // others the text itself follows later, through RunInput or first_input.
  if (command.first_message) options.input = std::string();
  options.own_group = true;
  log_process(options, "task");
  auto started = Child::start(options);
  if (!started) {
    return std::unexpected(
        fail_start(task_id, fmt::format("could not start {}: {}", program->string(), started.error().text)));
  }
  Child child = std::move(*started);
  const pid_t pid = child.pid();
  auto stop = std::make_shared<std::stop_source>();
  track_run_group(pid, stop);
  std::string shown;
  auto logged = loggable_args(command.args);
  // The prompt is never logged, not even a one-word one.
  if (command.prompt_arg) logged[*command.prompt_arg] = "<prompt>";
  for (const auto& arg : logged) shown += (shown.empty() ? "" : " ") + arg;
  log_line(fmt::format("tasks: {} started {} (pid {}) in {}: {}", task_id, program->string(), pid, task.cwd, shown));

  RunReaders run;
  run.task_id = task_id;
  run.agent = task.agent;
  run.stop = stop;
  if (command.first_message && command.keep_input) {
    // The first message is written before the input is registered, so steering cannot get ahead of
    // it. A failed write does not undo the start: the process exists, and its reader records how
    // it ends.
    auto input = std::make_shared<RunInput>(child.release_in());
    (void)input->write_all(*command.first_message, run_timings().write_stall);
    std::shared_ptr<RunInput> replaced;
    {
      auto runs = lock_runs();
      replaced = add_run(*runs, task_id, input);
    }
    if (replaced) replaced->close();
    run.input = input;
  } else if (command.first_message) {
    // Codex reads its whole prompt before it answers; the reader writes it as the pipe takes
    // it, so a long prompt never holds up the start.
    run.first_input = std::move(*command.first_message);
  }

  run.activity = std::make_shared<RunActivity>();
  // A bigger pipe lets a fast agent write on while the reader handles a slow line; Linux lets
  // any process raise its pipes to 1 MiB.
  (void)::fcntl(child.out_fd(), F_SETPIPE_SZ, 1 << 20);

  std::size_t sent = 0;
  {
    auto store = lock_tasks();
    // The mark goes and the running state comes under one lock, leaving no moment in which a
    // second start would pass the checks.
    store->starting.erase(task_id);
    for (auto& t : store->tasks) {
      if (t.id != task_id) continue;
      t.state = "running";
      t.pid = static_cast<std::uint32_t>(pid);
      t.runs += 1;
      t.started = now_ms();
      t.exit.reset();
      t.error.reset();
      t.denied = 0;
      t.denied_tools.clear();
      t.updated = now_ms();
    }
    // Notes are marked only once the agent runs, so a failed start keeps them for the next try.
    // The ids are those collected earlier; a note ticked since then is not among them.
    for (auto& note : store->notes) {
      if (std::find(notes.ids.begin(), notes.ids.end(), note.id) != notes.ids.end()) note.sent = true;
    }
    sent = notes.ids.size();
  }
  if (sent > 0) log_line(fmt::format("tasks: {} took {} ticked notes as context", task_id, sent));

  // The reader starts before the save: the running mark is already in the store, so the
  // run's end comes after it, and the agent's output does not wait for the disk.
  run.child = std::move(child);
  auto reader = std::make_shared<RunReaders>(std::move(run));
  spawn_blocking([reader] { read_run_output(std::move(*reader)); }, Lane::Child);
  save_tasks();

  // task is the copy from before the start, so a task's first run passes no session.
  ticket_hook(task_id, task.agent, task.session);
  return {};
}

}  // namespace hk
