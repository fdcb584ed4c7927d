/*
 * Each entry point takes a copy of the task with get_task, decides from that copy whether the
 * request is allowed, then changes the stored record in short scopes that hold lock_tasks. Work
 * that can take long, such as starting a run, saving or calling a tracker hook, comes after such a
 * scope has closed. New runs go through start_run, while text for a running agent goes through
 * deliver_steer. Queued messages are read from the copy and then cleared in the store, so both
 * steps belong before the run starts.
 */
#include "tasks/task_actions.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "core/time.h"
#include "sessions/session_state.h"
#include "tasks/notes.h"
#include "tasks/run_control.h"
#include "tasks/run_start.h"
#include "tasks/task_create.h"
#include "tasks/task_store.h"
#include "tasks/tracker_hooks.h"

namespace hk {
namespace {
namespace fs = std::filesystem;

// The pointer leads into the store's vector, so it is good only while the caller holds the lock
// and adds or erases no task. Null means the task has been removed, which callers treat as nothing
// to do.
Task* find_live(TaskStore& store, std::string_view id) {
  auto it = std::find_if(store.tasks.begin(), store.tasks.end(), [&](const Task& t) { return t.id == id; });
  return it == store.tasks.end() ? nullptr : &*it;
}

// Several messages for one run go in one text, a blank line between them.
std::optional<std::string> joined(const std::vector<std::string>& messages) {
  // No messages gives nullopt, not an empty text: start_run then falls back to the task's own
  // prompt.
  if (messages.empty()) return std::nullopt;
  std::string text;
  for (const auto& m : messages) text += (text.empty() ? "" : "\n\n") + m;
  return text;
}

// Takes the task's queued messages for the run about to start; with `work` it also leaves the
// plan phase.
void take_queued(const std::string& id, bool work) {
  // Only the stored list is emptied here. The caller has already gathered the messages from its
  // own copy, and clearing them keeps a later run from getting them again.
  auto store = lock_tasks();
  Task* task = find_live(*store, id);
  if (!task) return;
  task->queued.clear();
  if (work) task->phase = "work";
  task->updated = now_ms();
}

std::expected<void, std::string> run_with(const std::string& id, const std::optional<std::string>& message) {
  return start_run(id, message);
}

bool has_ticked(const std::string& id) {
  auto store = lock_tasks();
  return !ticked_notes(*store, id).ids.empty();
}

// Picking the notes, marking them sent and building the message happen in one hold of the lock. A
// second call at the same moment then finds no unsent notes and is refused instead of sending them
// twice. Delivery waits until the lock is released.
std::expected<void, std::string> send_notes(const std::string& id) {
  std::string message;
  std::size_t count = 0;
  {
    auto store = lock_tasks();
    TickedNotes ticked = ticked_notes(*store, id);
    if (ticked.ids.empty()) return std::unexpected("Tick the notes to send first");
    for (auto& note : store->notes) {
      if (std::find(ticked.ids.begin(), ticked.ids.end(), note.id) != ticked.ids.end()) note.sent = true;
    }
    count = ticked.ids.size();
    message = notes_block(std::move(ticked.text), ticked.images);
  }
  const std::string answer = deliver_steer(id, message);
  log_line(fmt::format("tasks: {} {} notes {}", id, count,
                       answer == "live" ? "sent, the agent reads them at its next step" : "queued until the run ends"));
  return {};
}

void remove_task(const Task& copy) {
  std::vector<fs::path> files;
  {
    auto store = lock_tasks();
    if (copy.state == "running" && copy.pid) {
      // The stop request is recorded before the process is told to stop, so it is already in the
      // set when the run ends.
      store->stop_requests.insert(copy.id);
      log_line(fmt::format("tasks: stopping {} (pid {}) to remove it", copy.id, *copy.pid));
      stop_run(static_cast<pid_t>(*copy.pid));
    }
    auto& dismissed = store->dismissed;
    if (copy.session) {
      // The session part is lowered so that letter case cannot produce two keys for one session:
      // agent "codex" with session "AB12" gives "codex:ab12".
      std::string key = copy.agent + ":" + to_lower(*copy.session);
      if (std::find(dismissed.begin(), dismissed.end(), key) == dismissed.end()) dismissed.push_back(key);
    }
    // New keys are appended, so the oldest stand in front: with 501 keys the range covers just the
    // first. The size check is needed because stepping back 500 from the end of a shorter list
    // would leave the vector.
    if (dismissed.size() > kMaxDismissed) dismissed.erase(dismissed.begin(), dismissed.end() - kMaxDismissed);
    remove_string(dismissed, "task:" + copy.id);
    std::erase_if(store->tasks, [&](const Task& t) { return t.id == copy.id; });
    // No remaining task keeps a dependency on the removed id. This precedes start_ready_tasks
    // below, which therefore works on the updated lists.
    for (auto& task : store->tasks) remove_string(task.deps, copy.id);
    std::vector<Note> leaving;
    // The predicate copies each leaving note before erase_if discards it, since note_image_files
    // needs them after they are out of the store. The paths are collected under the lock and the
    // files deleted after it.
    std::erase_if(store->notes, [&](const Note& n) {
      if (n.owner != copy.id) return false;
      leaving.push_back(n);
      return true;
    });
    files = note_image_files(*store, leaving);
  }
  // A picture that cannot be deleted is left where it is.
  for (const auto& file : files) (void)::unlink(file.c_str());
  log_line(fmt::format("tasks: removed {}{}", copy.id,
                       copy.worktree ? ", its worktree stays in " + *copy.worktree : std::string()));
  save_tasks();
  start_ready_tasks();
  if (auto unlink = tracker_hooks().unlink) unlink(copy.id);
}

// The approved plan goes to the linked ticket when the rules ask for it and it is not there yet.
void post_approved_plan(const Task& copy) {
  auto approved = tracker_hooks().plan_approved;
  if (!approved) return;
  // The result stands in when no separate plan was recorded; with neither, the hook gets an empty
  // text.
  approved(copy.id, copy.agent, copy.session, std::string(trim(copy.plan ? *copy.plan : copy.result.value_or(""))));
}

}  // namespace

void release_hold(const std::string& id) {
  auto store = lock_tasks();
  Task* task = find_live(*store, id);
  if (!task) return;
  task->hold = false;
  task->updated = now_ms();
}

std::expected<void, std::string> task_action_blocking(const std::string& id, const std::string& action) {
  auto got = get_task(id);
  if (!got) return std::unexpected(got.error());
  // The state reference below points into this local copy, so changes to the store during the call
  // do not alter the state being judged.
  const Task copy = std::move(*got);
  const std::string& state = copy.state;

  if (action == "run") {
    if (state != "done") return std::unexpected("Only a finished task can run again with its notes");
    if (!has_ticked(id)) return std::unexpected("Tick the notes that should go with the run first");
    {
      auto store = lock_tasks();
      set_phase_work(*store, id);
    }
    // An empty message is not the same as none: it takes the prompt's place, so the finished
    // task's prompt is not sent again and the ticked notes make up the message. That is why at
    // least one ticked note is required above.
    return run_with(id, std::string());
  }
  if (action == "send") {
    if (state != "running") return std::unexpected("This task is not running. Its ticked notes go with its next run");
    return send_notes(id);
  }
  if (action == "stop") {
    // A queued task has no process to stop, so it is cancelled in the store and saved at once.
    if (state == "queued") {
      {
        auto store = lock_tasks();
        cancel_queued(*store, id);
      }
      save_tasks();
      return {};
    }
    if (state != "running" || !copy.pid) return std::unexpected("This task is not running");
    {
      auto store = lock_tasks();
      store->stop_requests.insert(id);
    }
    log_line(fmt::format("tasks: stopping {} (pid {})", id, *copy.pid));
    stop_run(static_cast<pid_t>(*copy.pid));
    return {};
  }
  if (action == "start") {
    if (state != "queued") return std::unexpected("This task has already started");
    release_hold(id);
    // Passing nullopt makes the task's prompt the first message.
    return run_with(id, std::nullopt);
  }
  if (action == "retry") {
    if (state != "failed" && state != "stopped") return std::unexpected("Only a failed or stopped task can be retried");
    std::vector<std::string> messages;
    // With a session the retry sentence leads and queued messages follow: one queued "use tabs"
    // gives "Continue where you stopped.", a blank line, then "use tabs". With neither a session
    // nor queued messages, joined returns nullopt and the prompt is sent afresh.
    if (copy.session) messages.emplace_back(kRetryMessage);
    messages.insert(messages.end(), copy.queued.begin(), copy.queued.end());
    // The phase is left alone, so a task that failed while planning does not skip to the work
    // phase.
    take_queued(id, false);
    return run_with(id, joined(messages));
  }
  if (action == "remove") {
    remove_task(copy);
    return {};
  }
  if (action == "approve") {
    if (state != "plan") return std::unexpected("There is no plan waiting for approval");
    {
      // The phase changes before the run starts, so the run is composed for a task in its work
      // phase.
      auto store = lock_tasks();
      set_phase_work(*store, id);
    }
    log_line(fmt::format("tasks: {} plan approved", id));
    post_approved_plan(copy);
    return run_with(id, std::string(kApproveMessage));
  }
  if (action == "continue") {
    if (state != "done" && state != "stopped") return std::unexpected("Only a finished or stopped task can continue");
    if (!copy.session) return std::unexpected("This task has no session to continue yet");
    std::vector<std::string> messages{std::string(kContinueMessage)};
    messages.insert(messages.end(), copy.queued.begin(), copy.queued.end());
    // Unlike a retry, continuing also moves the task to the work phase.
    take_queued(id, true);
    log_line(fmt::format("tasks: {} continuing its unfinished todos", id));
    return run_with(id, joined(messages));
  }
  return std::unexpected(fmt::format("Unknown action {}", action));
}

std::expected<std::string, std::string> steer_task(const std::string& id, const std::string& raw) {
  const std::string text(trim(raw));
  if (text.empty()) return std::unexpected("Write a message first");
  auto got = get_task(id);
  if (!got) return std::unexpected(got.error());
  const std::string state = got->state;
  if (state == "queued") {
    {
      auto store = lock_tasks();
      if (Task* task = find_live(*store, id)) {
        // No run has used the prompt yet, so the message simply becomes its last paragraph.
        task->prompt += "\n\n" + text;
        task->updated = now_ms();
      }
    }
    save_tasks();
    return std::string("added");
  }
  if (state == "running") {
    std::string answer = deliver_steer(id, text);
    log_line(fmt::format("tasks: {} message {}", id,
                         answer == "live" ? "sent, the agent reads it at its next step" : "queued until the run ends"));
    return answer;
  }
  // A message to a task with a waiting plan keeps its phase, so the plan can be discussed without
  // being approved. From the other remaining states, such as "done" or "failed", the new run is a
  // work run.
  if (state != "plan") {
    auto store = lock_tasks();
    set_phase_work(*store, id);
  }
  if (auto started = start_run(id, text); !started) return std::unexpected(started.error());
  return std::string("started");
}

std::expected<Task, std::string> continue_session_blocking(const std::string& agent, const std::string& cwd,
                                                           const std::string& session, const std::string& title,
                                                           const std::string& raw) {
  const std::string text(trim(raw));
  if (text.empty()) return std::unexpected("Write a message first");
  if (agent != "claude" && agent != "codex") return std::unexpected(fmt::format("Unknown agent {}", agent));
  if (!is_plain_id(session)) return std::unexpected("This session cannot be continued here");
  // Surrounding white space and trailing slashes go: " /work/app// " becomes "/work/app". A lone
  // "/" becomes empty and is refused by the check below.
  std::string_view folder_view = trim(cwd);
  while (folder_view.ends_with('/')) folder_view.remove_suffix(1);
  const std::string folder(folder_view);
  // With an error code, is_directory answers false on a failed lookup instead of throwing.
  std::error_code ec;
  // Only an absolute folder is the session's: a relative one would be read against wherever
  // the application happens to run.
  if (!folder.starts_with('/') || !fs::is_directory(folder, ec)) {
    return std::unexpected(fmt::format("{} no longer exists", folder));
  }

  std::string name = sessions::first_line(title, 80);
  if (name.empty()) name = sessions::first_line(text, 80);
  // The owner is looked for and, when there is none, the new task added in one hold of the
  // lock: two calls for one session at once would otherwise each find no owner and make a
  // task of their own, two runs resuming one session side by side.
  std::optional<std::string> owner;
  std::string id;
  {
    auto store = lock_tasks();
    for (const auto& task : store->tasks) {
      if (task.agent == agent && task.session && ascii_iequals(*task.session, session)) {
        owner = task.id;
        break;
      }
    }
    if (!owner) {
      id = next_id(*store, "hk");
      Task task;
      task.id = id;
      task.project = task.cwd = folder;
      task.agent = agent;
      task.prompt = task.title = name;
      // The session has already run, so the task starts out finished. A second call that finds it
      // as owner before the run begins then sends its text as a message; for a "queued" task,
      // steer_task would add it to the prompt.
      task.state = "done";
      task.phase = "work";
      task.session = session;
      task.created = task.updated = now_ms();
      store->tasks.push_back(std::move(task));
    }
  }
  // This must stay outside the scope above, because steer_task takes the task lock itself. The
  // owner is kept as an id, which remains usable after the lock is gone.
  if (owner) {
    auto steered = steer_task(*owner, text);
    if (!steered) return std::unexpected(steered.error());
    return get_task(*owner);
  }
  log_line(fmt::format("tasks: {} continues {} session {} in {}", id, agent, session, folder));
  // Saving comes before the start, so the new task is kept even when the run cannot start and the
  // caller gets an error.
  save_tasks();
  if (auto started = start_run(id, text); !started) return std::unexpected(started.error());
  return get_task(id);
}

}  // namespace hk
