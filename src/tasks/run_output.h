// run_output.h: reading a live run's output and winding the run up.
//
// Each run has one reader, a job on the blocking pool around core/process's child reader: one
// poll loop per run reads the agent's output and error, writes Codex's prompt, runs the idle
// watch on its tick and carries out a stop's signal ladder. It reads the agent's records line
// by line (Claude Code's stream-json, Codex's exec JSON), keeps the task's session id and read
// steering count up to date, follows the background work a Claude Code turn leaves running,
// closes the agent's input when a turn ends with nothing left to wait for, and keeps the last
// lines of standard error. When the agent has ended it sets the task's final state, moves
// unread steering to the queue and starts the next run or the ready tasks. The run ends with
// the agent itself: something the agent left running in the background that still holds its
// output does not keep the task running. Bytes that are not UTF-8 are read with replacement
// characters.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "sessions/session_state.h"
#include "tasks/run_registry.h"

namespace hk {

/// Background work the agent still waits for.
struct BackgroundItem {
  std::string tool_use_id, task_id;
  bool operator==(const BackgroundItem&) const = default;
};

/// What the output reader gathers during one run.
struct RunReadState {
  std::optional<std::string> session_seen, result, plan, error;
  bool failed = false;
  std::uint32_t denied = 0;
  std::vector<std::string> denied_tools;
  std::vector<BackgroundItem> waiting_items;
  std::uint32_t turns = 0, replays = 0;
  bool mid_turn = false;
  std::vector<std::string> pending_notes;
  std::set<std::string> seen_subtypes;
};

/// What one line changed that the reader acts on after it.
struct LineOutcome {
  bool new_session = false, more_turns = false, more_replays = false;
};

/// Applies one record (null: a line that is not JSON) to the state.
LineOutcome read_run_record(RunReadState& state, const Json* record);
/// Removes the waiting items that the notices report finished, noting each notice that did.
void settle_run_background(std::vector<BackgroundItem>& waiting, std::vector<std::string>& notes,
                           const std::vector<sessions::TaskNotification>& notices);

/// The lines of standard error a run keeps, the newest last.
inline constexpr std::size_t kStderrTailLines = 20;

/// Everything a run's reader owns.
struct RunReaders {
  std::string task_id, agent;
  std::optional<Child> child;  // the agent, with its output pipes; unreaped until the end
  std::shared_ptr<RunActivity> activity;
  std::shared_ptr<RunInput> input;  // the registered input of a Claude Code run; null otherwise
  std::string first_input;          // written to the agent's own input pipe, which then closes
  std::shared_ptr<std::stop_source> stop;  // a stop request runs the stop ladder
};

/// The body of a run's reader; returns when the run has been wound up.
void read_run_output(RunReaders run);

}  // namespace hk
