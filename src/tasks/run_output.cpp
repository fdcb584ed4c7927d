/*
 * Reads the output of one agent process until it ends, then records how the run went and starts
 * what follows. Bytes are split into lines; a line of standard output becomes a JSON record that
 * read_run_record folds into a RunReadState, and after_line carries the effects outside: the log,
 * the task store, the idle watch and the closing of the agent's input. Standard error feeds a
 * short tail for error messages. read_run_output drives it all: read, reap, close the input,
 * settle the task under lock_tasks, save, and start another run once that lock is released.
 */
#include "tasks/run_output.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <cstring>

#include <fmt/format.h>

#include "core/log.h"
#include "core/runtime.h"
#include "core/text.h"
#include "core/time.h"
#include "sessions/record_lines.h"
#include "sessions/watcher.h"
#include "tasks/run_control.h"
#include "tasks/run_lines.h"
#include "tasks/run_start.h"
#include "tasks/task_store.h"

namespace hk {
namespace {
using Clock = std::chrono::steady_clock;

// The answer points into the record, so it is good only while the record lives; callers copy what
// they keep. A null object, a missing key and a value of another type all give null, so lookups
// can be nested.
const std::string* text_of(const Json* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  const Json* v = find_member(*object, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

const Json* member(const Json* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  return find_member(*object, key);
}

// True only for a non-empty id that differs from the last one, so repeated records of one session
// do not each cause a save and a rescan.
bool take_session(RunReadState& state, const std::string* id) {
  if (!id || id->empty() || state.session_seen == *id) return false;
  state.session_seen = *id;
  return true;
}

// A user record can bring a replay, notices of finished background work, or a tool result that
// starts some. The replay is counted first because the returns below leave early when there is no
// content.
void read_user(RunReadState& state, const Json* record, LineOutcome& outcome) {
  const Json* replay = member(record, "isReplay");
  if (replay && replay->is_boolean() && replay->get<bool>()) {
    state.replays += 1;
    outcome.more_replays = true;
  }
  const Json* tool_result = member(record, "tool_use_result");
  if (!tool_result) tool_result = member(record, "toolUseResult");
  const Json* content = member(member(record, "message"), "content");
  if (!content) return;
  if (content->is_string()) {
    return settle_run_background(state.waiting_items, state.pending_notes,
                                 sessions::task_notifications(content->get_ref<const std::string&>()));
  }
  if (!content->is_array()) return;
  for (const auto& item : *content) {
    if (!item.is_object()) continue;
    const std::string* type = text_of(&item, "type");
    if (!type) continue;
    if (*type == "text") {
      const std::string* text = text_of(&item, "text");
      settle_run_background(state.waiting_items, state.pending_notes,
                            sessions::task_notifications(text ? std::string_view(*text) : std::string_view()));
    } else if (*type == "tool_result") {
      // tool_result belongs to the whole record, not to this item, so the background id is the
      // same throughout the loop; the item adds the tool_use_id it is kept under.
      auto id = sessions::background_task_id(tool_result);
      if (!id) continue;
      const std::string* use = text_of(&item, "tool_use_id");
      std::string tool_use_id = use ? *use : "";
      bool known = std::any_of(state.waiting_items.begin(), state.waiting_items.end(),
                               [&](const BackgroundItem& b) { return b.tool_use_id == tool_use_id; });
      if (known) continue;
      state.pending_notes.push_back(fmt::format("background work started (tool {}, task {})", tool_use_id, *id));
      state.waiting_items.push_back({tool_use_id, *id});
    }
  }
}

// init only supplies the session. Of the other subtypes the first of each kind is noted, and those
// beginning with task_ every time. A note can read: stream system task_notification task t1 tool
// u1 completed.
void read_system(RunReadState& state, const Json* record, LineOutcome& outcome) {
  const std::string* subtype = text_of(record, "subtype");
  if (!subtype || subtype->empty()) return;
  if (*subtype == "init") {
    outcome.new_session = take_session(state, text_of(record, "session_id"));
    return;
  }
  const std::string* task = text_of(record, "task_id");
  const std::string* use = text_of(record, "tool_use_id");
  const std::string* status = text_of(record, "status");
  std::string task_id = task ? *task : "", tool_use_id = use ? *use : "";
  bool first = state.seen_subtypes.insert(*subtype).second;
  if (first || (subtype->size() >= 5 && subtype->starts_with("task_"))) {
    state.pending_notes.push_back(fmt::format("stream system {}{}{}{}", *subtype,
                                              task_id.empty() ? "" : " task " + task_id,
                                              tool_use_id.empty() ? "" : " tool " + tool_use_id,
                                              status && !status->empty() ? " " + *status : ""));
  }
  // A notification whose status is running leaves the item waiting; any other status, or none,
  // counts as finished.
  if (*subtype == "task_notification" && (!status || *status != "running")) {
    settle_run_background(state.waiting_items, state.pending_notes, {{tool_use_id, task_id}});
  }
}

// A result ends a turn, and a run may have several. The failure flag and the denials are set anew
// for each, so they describe the latest one, while result and plan keep their earlier value when
// this turn brings none.
void read_result(RunReadState& state, const Json* record, LineOutcome& outcome) {
  const std::string* result = text_of(record, "result");
  std::string trimmed = result ? std::string(trim(*result)) : "";
  if (!trimmed.empty()) state.result = truncate_chars(trimmed, 4000);
  const Json* is_error = member(record, "is_error");
  state.failed = is_error && is_error->is_boolean() && is_error->get<bool>();
  if (state.failed) {
    const std::string* subtype = text_of(record, "subtype");
    state.error = !trimmed.empty() ? sessions::first_line(trimmed, 200) : subtype ? *subtype : "error";
  }
  state.denied = 0;
  state.denied_tools.clear();
  const Json* denials = member(record, "permission_denials");
  if (denials && denials->is_array()) {
    for (const auto& denial : *denials) {
      const std::string* name = text_of(&denial, "tool_name");
      std::string tool = name ? *name : "tool";
      // A refused ExitPlanMode call carries the plan in its input: the text is kept and the call
      // is not counted as a denial.
      if (tool == "ExitPlanMode") {
        const std::string* plan = text_of(member(&denial, "tool_input"), "plan");
        std::string text = plan ? std::string(trim(*plan)) : "";
        if (!text.empty()) state.plan = truncate_chars(text, 8000);
        continue;
      }
      state.denied += 1;
      bool listed = std::find(state.denied_tools.begin(), state.denied_tools.end(), tool) != state.denied_tools.end();
      // denied counts each refused call, while the list holds distinct names, six at most, as a
      // sixth still goes in after five. Bash refused three times gives denied 3 and one name.
      if (!listed && state.denied_tools.size() <= 5) state.denied_tools.push_back(tool);
    }
  }
  state.turns += 1;
  outcome.more_turns = true;
  state.mid_turn = false;
  outcome.new_session = take_session(state, text_of(record, "session_id"));
}

}  // namespace

// An item matches by tool id or by task id, and an empty id matches nothing, so a notice without
// ids cannot clear the list. When the same end is reported twice, in a user text and a system
// record, the second finds nothing to erase and adds no note.
void settle_run_background(std::vector<BackgroundItem>& waiting, std::vector<std::string>& notes,
                           const std::vector<sessions::TaskNotification>& notices) {
  for (const auto& notice : notices) {
    auto gone = std::erase_if(waiting, [&](const BackgroundItem& item) {
      return (!notice.tool_use_id.empty() && item.tool_use_id == notice.tool_use_id) ||
             (!notice.task_id.empty() && item.task_id == notice.task_id);
    });
    if (gone == 0) continue;
    notes.push_back(fmt::format("background work finished (tool {}, task {}), {} still running", notice.tool_use_id,
                                notice.task_id, waiting.size()));
  }
}

// Claude Code sends user, system, result and assistant; turn.failed, thread.started and
// item.completed come from Codex. A null record changes nothing, an unknown type at most the
// session. Strings are copied out, so the record may go after the call.
LineOutcome read_run_record(RunReadState& state, const Json* record) {
  LineOutcome outcome;
  if (!record || !record->is_object()) return outcome;
  const std::string* type = text_of(record, "type");
  const std::string kind = type ? *type : "";
  if (kind == "user") {
    read_user(state, record, outcome);
  } else if (kind == "error") {
    const std::string* message = text_of(record, "message");
    // An error record alone does not fail the run; it supplies the text in case the run ends
    // badly. turn.failed below sets failed as well.
    state.error = message ? std::optional(sessions::first_line(*message, 200)) : std::nullopt;
  } else if (kind == "system") {
    read_system(state, record, outcome);
  } else if (kind == "result") {
    read_result(state, record, outcome);
  } else if (kind == "assistant") {
    state.mid_turn = true;
  } else if (kind == "turn.failed") {
    state.failed = true;
    const std::string* message = text_of(member(record, "error"), "message");
    state.error = message ? std::optional(sessions::first_line(*message, 200)) : std::nullopt;
  } else if (kind == "thread.started") {
    outcome.new_session = take_session(state, text_of(record, "thread_id"));
  } else if (kind == "item.completed") {
    const Json* item = member(record, "item");
    const std::string* item_type = text_of(item, "type");
    const std::string* text = text_of(item, "text");
    if (item_type && *item_type == "agent_message" && text && !trim(*text).empty()) {
      state.result = truncate_chars(trim(*text), 4000);
    }
  } else {
    outcome.new_session = take_session(state, text_of(member(record, "msg"), "session_id"));
  }
  return outcome;
}

namespace {

// Saves made while the output flows go to a blocking worker, so a slow disk never holds up the
// agent's writes; several asked for before one runs are one save, as a save writes the store
// as it is when it runs.
void save_tasks_soon() {
  static std::atomic<bool> pending{false};
  if (pending.exchange(true)) return;
  spawn_blocking([] {
    // Cleared before the save, not after: a change made while save_tasks runs then queues another
    // save instead of being dropped as already covered.
    pending.store(false);
    save_tasks();
  });
}

void save_session(const std::string& task_id, const std::string& session) {
  log_line(fmt::format("tasks: {} session {}", task_id, session));
  {
    auto store = lock_tasks();
    for (auto& task : store->tasks) {
      if (task.id != task_id) continue;
      task.session = session;
      task.updated = now_ms();
    }
  }
  sessions::request_session_rescan();
  save_tasks_soon();
}

// Moves the read mark on by one message per replay, never past the end of steer. What lies beyond
// the mark when the run ends goes to the queue.
void count_steer_read(const std::string& task_id) {
  {
    auto store = lock_tasks();
    for (auto& task : store->tasks) {
      if (task.id != task_id) continue;
      task.steer_read = std::min<std::uint32_t>(static_cast<std::uint32_t>(task.steer.size()), task.steer_read + 1);
      task.updated = now_ms();
    }
  }
  save_tasks_soon();
}

// What is done after every line, JSON or not.
void after_line(RunReaders& run, RunReadState& state, const LineOutcome& outcome) {
  for (const auto& note : state.pending_notes) log_line(fmt::format("tasks: {} {}", run.task_id, note));
  state.pending_notes.clear();
  {
    // The idle watch begins with the first turn that ends while background work runs; the
    // reader's tick runs it from then on.
    std::lock_guard lock(run.activity->mutex);
    run.activity->last_activity = Clock::now();
    run.activity->waiting = state.waiting_items.size();
    run.activity->mid_turn = state.mid_turn;
    if (outcome.more_turns && !state.waiting_items.empty()) run.activity->watch_started = true;
  }
  if (outcome.new_session && state.session_seen) save_session(run.task_id, *state.session_seen);
  // The first replay is the message the run was started with, so steering begins with the second:
  // two replays mean one steering message read.
  if (outcome.more_replays && state.replays >= 2) count_steer_read(run.task_id);
  if (!outcome.more_turns) return;
  if (!state.waiting_items.empty()) {
    log_line(fmt::format(
        "tasks: {} turn ended with {} background tasks still running, keeping the session open for them", run.task_id,
        state.waiting_items.size()));
    return;
  }
  // With nothing left to wait for, the closed input tells the agent that no more messages come.
  // Codex runs have no registered input and skip this.
  if (run.input) close_run_input(run.task_id, run.input);
}

// Reads the agent's output and error in one loop until it has ended (or a stop's ladder has
// ended it): records as they come, the last lines of standard error into the tail, Codex's
// prompt to its input, and the idle watch on the loop's tick.
ReadEnd read_lines(RunReaders& run, RunReadState& state, std::deque<std::string>& tail) {
  sessions::LineParser parser;
  auto on_line = [&](std::string_view line, std::size_t readable) {
    auto parsed = parser.parse_run_output(line, readable);
    LineOutcome outcome = read_run_record(state, parsed ? &*parsed : nullptr);
    after_line(run, state, outcome);
  };
  auto on_err_line = [&](std::string_view line, std::size_t) {
    std::string text = utf8_lossy(trim(line));
    auto trimmed = trim(text);
    if (trimmed.empty()) return;
    tail.push_back(truncate_chars(trimmed, 300));
    if (tail.size() > kStderrTailLines) tail.pop_front();
  };
  LineSplitter out_lines, err_lines;
  ChildSinks sinks;
  sinks.out = [&](std::string_view bytes) { out_lines.feed(bytes, on_line); };
  sinks.err = [&](std::string_view bytes) { err_lines.feed(bytes, on_err_line); };

  const RunTimings timings = run_timings();
  const pid_t pid = run.child->pid();
  ReadOptions reading;
  reading.input = run.first_input;
  reading.drain = timings.drain_after_exit;
  // This is the source that start_run also gave to track_run_group, so a stop requested on it
  // reaches this loop.
  if (run.stop) reading.stop = run.stop->get_token();
  reading.ladder = {SIGINT, SIGTERM, SIGKILL};
  reading.step = timings.stop_step;
  reading.on_escalate = [pid](int sig) {
    log_line(fmt::format("tasks: pid {} still running, sending {}", pid, sig == SIGKILL ? "SIGKILL" : "SIGTERM"));
  };
  bool watching = run.input != nullptr;
  if (watching) {
    reading.tick = timings.idle_tick;
    reading.on_tick = [&] {
      bool started = false;
      {
        // The flag is copied and the lock released first, because idle_check is handed the same
        // activity and one thread must not lock its mutex twice.
        std::lock_guard lock(run.activity->mutex);
        started = run.activity->watch_started;
      }
      if (watching && started && idle_check(run.task_id, run.activity, run.input)) watching = false;
    };
  }
  ReadEnd end = read_child(*run.child, sinks, reading);
  out_lines.finish(on_line);
  err_lines.finish(on_err_line);
  return end;
}

// The default stands for an end by signal; code means something only when exited is true.
struct Ending {
  bool exited = false;
  int code = 0;
};

std::string joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : std::string(sep)) + item;
  return out;
}

}  // namespace

void read_run_output(RunReaders run) {
  RunReadState state;
  std::deque<std::string> err_tail;
  (void)read_lines(run, state, err_tail);

  // 1. The agent's end.
  Ending ending;
  int code = run.child->wait();
  if (code >= 0) ending = {true, code};
  const pid_t pid = run.child->pid();
  // Counterpart of track_run_group in start_run. Once the child is reaped the system may give its
  // pid to another process, so the number no longer stands for this run.
  run_group_reaped(pid);
  // 2. The last lines of its standard error.
  std::vector<std::string> tail(err_tail.begin(), err_tail.end());
  // 3. Its input goes.
  if (run.input) close_run_input(run.task_id, run.input);
  else run.input.reset();

  // 4 to 11, under the store's lock.
  std::optional<std::string> next_message;
  std::string final_state;
  {
    auto store = lock_tasks();
    // erase comes first in the condition, so a stop request is used up even while quitting and
    // cannot count against a later run of the task.
    bool stopped = store->stop_requests.erase(run.task_id) > 0 || store->quitting;
    auto it = std::find_if(store->tasks.begin(), store->tasks.end(), [&](const Task& t) { return t.id == run.task_id; });
    // The task was removed during the run: there is no place for the outcome, so nothing is saved
    // or started.
    if (it == store->tasks.end()) return;
    Task& task = *it;
    task.pid.reset();
    task.exit = ending.exited ? std::optional<std::int32_t>(ending.code) : std::nullopt;
    task.updated = now_ms();
    task.denied = state.denied;
    task.denied_tools = state.denied_tools;
    // A run that brought no result, plan or session leaves the values from before in place.
    if (state.result) task.result = state.result;
    if (state.plan) task.plan = state.plan;
    if (state.session_seen) task.session = state.session_seen;
    // A stop outranks the exit code, so an agent that exits with 0 after a stop still counts as
    // stopped. Without a stop, exit code 0 is not enough either: a failed last turn makes the run
    // failed.
    if (stopped) final_state = "stopped";
    else if (ending.exited && ending.code == 0 && !state.failed) final_state = task.phase == "plan" ? "plan" : "done";
    else final_state = "failed";
    task.state = final_state;
    // Asked before stopped, because quitting sets stopped as well.
    if (store->quitting) task.error = "Harborkit was closed while this ran";
    else if (stopped) task.error = "Stopped by you";
    else if (final_state == "failed") {
      if (state.error) task.error = state.error;
      else if (!tail.empty()) task.error = tail.back();
      else if (ending.exited) task.error = fmt::format("{} exited with code {}", task.agent, ending.code);
      else task.error = fmt::format("{} was stopped by a signal", task.agent);
    } else {
      task.error.reset();
    }
    log_line(fmt::format("tasks: {} {} ({}){}{}", run.task_id, final_state,
                         ending.exited ? fmt::format("exit {}", ending.code) : std::string("signal"),
                         task.denied == 0 ? std::string()
                                          : fmt::format(", {} tool calls denied ({})", task.denied,
                                                        joined(task.denied_tools, ", ")),
                         task.error ? ": " + *task.error : std::string()));
    if (final_state == "failed" && !tail.empty()) {
      std::vector<std::string> last(tail.end() - static_cast<std::ptrdiff_t>(std::min<std::size_t>(tail.size(), 5)),
                                    tail.end());
      log_line(fmt::format("tasks: {} stderr: {}", run.task_id, joined(last, " | ")));
    }
    // Steering the agent never read waits for the next run, before what was queued already.
    if (task.steer_read < task.steer.size()) {
      // With steering a, b, c of which one was read, and d queued, the new queue is b, c, d.
      std::vector<std::string> queued(task.steer.begin() + task.steer_read, task.steer.end());
      queued.insert(queued.end(), task.queued.begin(), task.queued.end());
      task.queued = std::move(queued);
    }
    task.steer.clear();
    task.steer_read = 0;
    // A stopped task keeps its queue. Otherwise all queued messages are joined, with blank lines
    // between, and go out as one run.
    if (!stopped && !task.queued.empty()) {
      next_message = joined(task.queued, "\n\n");
      task.queued.clear();
      // A run that ended with a plan stays in the plan phase for its follow-up; after other ends
      // the next run is a work run.
      if (final_state != "plan") task.phase = "work";
    }
  }
  save_tasks();
  // start_run takes lock_tasks itself and refuses a task that is running, so it must come after
  // the block above has set the final state and released the lock.
  if (next_message) {
    log_line(fmt::format("tasks: {} sending the queued message", run.task_id));
    (void)start_run(run.task_id, next_message);
    return;
  }
  if (final_state == "done") start_ready_tasks();
}

}  // namespace hk
