/*
 * Turns one answered call into updates of the session state. record_tool_result drives it: it
 * looks the call up by id, works out whether it failed, was rejected or went unanswered, and lets
 * those flags steer the log, then the chat item, then the turn. The helpers above it each handle
 * one kind of result and write straight into the shared SessionState. Calls must have been kept in
 * tool_calls beforehand, since a result carries only the id and not the tool's name.
 * settle_background_work runs separately and removes the waiting items that record_tool_result
 * added.
 */
#include "sessions/tool_results.h"

#include <algorithm>

#include "core/text.h"
#include "sessions/session_paths.h"
#include "sessions/tool_calls.h"

namespace hk::sessions {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Decides both whether a result is recorded as a file change and whether its chat item stays
// without a result line, so an edit tool missing here would be shown like any ordinary call.
bool is_edit_tool(std::string_view name) {
  return name == "Edit" || name == "Write" || name == "MultiEdit" || name == "NotebookEdit";
}

// Rebuilds the label list from waiting_items, which is the source of the two; call it after every
// change to waiting_items or the labels go stale.
void update_waiting(SessionState& state) {
  state.waiting.clear();
  for (const WaitingItem& item : state.waiting_items) state.waiting.push_back(item.label);
}

// The user's answers to a question, from the structured result or else from its text.
std::string answer_text(const Json* result, std::string_view text) {
  if (const Json* answers = json_member(result, "answers"); answers && answers->is_object()) {
    std::string out;
    bool any = false;
    // Each question gives one line and a multiple choice is joined with commas: "Red" and ["A",
    // "B"] become "Red\nA, B". Blank answers and values of other types are skipped, and if nothing
    // remains the text is used instead.
    for (const auto& [key, value] : answers->items()) {
      std::string piece;
      if (value.is_string()) {
        piece = value.get<std::string>();
      } else if (value.is_array()) {
        for (const Json& v : value) {
          if (!v.is_string()) continue;
          if (!piece.empty()) piece += ", ";
          piece += v.get_ref<const std::string&>();
        }
      }
      if (trim(piece).empty()) continue;
      if (any) out += '\n';
      out += piece;
      any = true;
    }
    if (any) return truncate_chars(out, 1200);
  }
  std::string_view t = text;
  // The offsets 9 and 24 are the lengths of the markers, so the answer starts just after the
  // colon. Text without either marker is kept from its start.
  if (std::size_t at = t.find("answered:"); at != std::string_view::npos) {
    t = t.substr(at + 9);
  } else if (std::size_t at2 = t.find("answered your questions:"); at2 != std::string_view::npos) {
    t = t.substr(at2 + 24);
  }
  if (std::size_t end = t.find(". You can now continue"); end != std::string_view::npos) t = t.substr(0, end);
  return truncate_chars(trim(t), 1200);
}

// Line counts of one edit, handed back so that the chat item shows the same numbers as the log.
struct FileChange {
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
};

// The file change of a successful edit; none when the result names no file.
std::optional<FileChange> record_file_change(SessionState& state, const ToolCall& call, const Json* result,
                                             std::string_view home) {
  std::string path;
  // The path in the result wins over the note kept with the call.
  if (const Json* fp = json_member(result, "filePath"); fp && fp->is_string()) {
    path = fp->get<std::string>();
  } else if (call.note) {
    path = *call.note;
  } else {
    return std::nullopt;
  }
  FileChange change;
  if (const Json* patch = json_member(result, "structuredPatch"); patch && patch->is_array()) {
    // Counts by the first character of each patch line, so context lines add nothing: " a", "-b",
    // "+c", "+d" gives 2 added and 1 removed. Malformed hunks and lines are passed over.
    for (const Json& hunk : *patch) {
      const Json* lines = json_member(&hunk, "lines");
      if (!lines || !lines->is_array()) continue;
      for (const Json& line : *lines) {
        if (!line.is_string()) continue;
        const std::string& l = line.get_ref<const std::string&>();
        if (l.starts_with("+")) ++change.added;
        else if (l.starts_with("-")) ++change.removed;
      }
    }
  }
  const bool created = json_str(result, "type") == "create";
  // A new file may come without patch lines, so its content is counted instead: one more than its
  // newlines, so "a\nb" gives 2.
  if (created && change.added == 0 && change.removed == 0) {
    if (const Json* content = json_member(result, "content"); content && content->is_string()) {
      const std::string& c = content->get_ref<const std::string&>();
      change.added = static_cast<std::uint64_t>(std::count(c.begin(), c.end(), '\n')) + 1;
    }
  }
  std::string shown = short_path(state.cwd, path, home);
  push_log(state, "r",
           "  ⎿  " + std::string(created ? "Created" : "Updated") + " " + shown + " with " +
               std::to_string(change.added) + " additions and " + std::to_string(change.removed) + " removals");
  // The change list gets the shortened path, as the log does, while the created and edited notes
  // below get the path as it was given.
  add_file_change(state, shown, change.added, change.removed);
  if (created) note_created_file(state, path);
  else note_edited_file(state, path);
  return change;
}

// The real id of a task the agent created, from the result or its text.
void learn_task_id(SessionState& state, const std::string& id, const Json* result, std::string_view text) {
  std::string tid;
  const Json* task = json_member(result, "task");
  // An id without usable text leaves tid empty, which lets the two fallbacks below run.
  if (auto t = task_id_text(json_member(task, "id"))) tid = *t;
  if (tid.empty()) {
    // Takes the first "#" that digits follow, so a "#" in front of a word is passed over and "Task
    // #12" gives "12".
    for (std::size_t at = text.find('#'); at != std::string_view::npos; at = text.find('#', at + 1)) {
      std::string digits(take_digits(text.substr(at + 1)));
      if (!digits.empty()) {
        tid = std::move(digits);
        break;
      }
    }
  }
  if (tid.empty()) {
    // Last resort: number the task after those whose id is already known. With two known items and
    // one still marked "?", the new id is "3".
    auto known = std::count_if(state.task_items.begin(), state.task_items.end(),
                               [](const TaskItem& t) { return !t.id.starts_with("?"); });
    tid = std::to_string(known + 1);
  }
  for (TaskItem& item : state.task_items) {
    // Until its result arrives, a created task is held under "?" plus the call id; this swaps in
    // the real id.
    if (item.id == "?" + id) {
      item.id = tid;
      break;
    }
  }
}

}  // namespace

std::optional<std::string> task_id_text(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) {
    // Both the spaces around the id and every leading "#" go, so " #7 " becomes "7".
    std::string_view t = trim(value->get_ref<const std::string&>());
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    return std::string(t);
  }
  if (value->is_number()) return value->dump();
  // A value that is present but neither string nor number gives an empty string, not nullopt, so
  // callers must test for both.
  return std::string();
}

std::string result_line(std::string_view name, const Json* result, std::string_view text) {
  std::string line;
  // With a structured Bash result the text is ignored: stderr is used only when stdout is missing
  // or blank. Without one, Bash uses the text like the other tools.
  if (name == "Bash" && result) {
    std::string_view base;
    const Json* out = json_member(result, "stdout");
    const Json* err = json_member(result, "stderr");
    if (out && out->is_string() && !trim(out->get_ref<const std::string&>()).empty()) {
      base = out->get_ref<const std::string&>();
    } else if (err && err->is_string()) {
      base = err->get_ref<const std::string&>();
    }
    line = first_line(base, 140);
  } else {
    line = first_line(text, 140);
  }
  if (line.empty() && name == "Bash") return "(no output)";
  return line;
}

void settle_background_work(SessionState& state, std::string_view text) {
  if (state.waiting_items.empty()) return;
  for (const TaskNotification& n : task_notifications(text)) {
    std::erase_if(state.waiting_items, [&](const WaitingItem& w) {
      // Either id is enough to match. The empty checks keep a notification that lacks an id from
      // matching items that lack it too.
      return (!n.tool_use_id.empty() && n.tool_use_id == w.tool_use_id) || (!n.task_id.empty() && n.task_id == w.task_id);
    });
  }
  update_waiting(state);
}

void record_tool_result(SessionState& state, const Json& part, const Json* result, OptTime time,
                        std::string_view home) {
  const std::string id(json_str(part, "tool_use_id"));
  const Json* is_error_member = json_member(&part, "is_error");
  const bool is_error = is_error_member && is_error_member->is_boolean() && is_error_member->get<bool>();
  if (time) {
    // The round's time only moves forward, so a result with an older time cannot set it back.
    if (Round* round = current_round(state)) round->updated = std::max(round->updated, *time);
  }
  // Must come before the turn is settled at the end, where an empty pending_ids means that no call
  // is open.
  std::erase(state.pending_ids, id);
  ToolCall call;
  // An unknown id leaves a default ToolCall. The entry is copied, so name stays valid whatever
  // happens to the map below.
  if (auto it = state.tool_calls.find(id); it != state.tool_calls.end()) call = it->second;
  // Must outlive text, which may be a view into it.
  std::string joined;
  const std::string_view text = tool_result_view(json_member(&part, "content"), joined);
  const std::string& name = call.name;

  bool rejected = false;
  if (is_error) {
    rejected = contains(text, "doesn't want to proceed") || contains(text, "User rejected") ||
               contains(text, "rejected by the user");
  } else {
    if (auto bid = background_task_id(result)) {
      std::string label = call.summary.empty() ? call.name : call.summary;
      // Dropping an entry of the same call first means a repeated result replaces it instead of
      // pushing out another item when the list is full; otherwise the oldest goes.
      std::erase_if(state.waiting_items, [&](const WaitingItem& w) { return w.tool_use_id == id; });
      if (state.waiting_items.size() >= kMaxWaiting) state.waiting_items.erase(state.waiting_items.begin());
      state.waiting_items.push_back(WaitingItem{id, *bid, std::move(label)});
      update_waiting(state);
    }
    for (const std::string& word : path_words(text, is_image_path)) add_shot(state, word);
    // Only calls marked as mutating are searched for outputs; an agent's report just has the paths
    // it names noted.
    if (call.mutating) {
      note_named_paths(state, text);
      find_outputs(state, text, false);
    } else if (name == "Agent" || name == "Task") {
      note_named_paths(state, text);
    }
  }
  // Only a question or a plan can go unanswered; other results (whole files among them) are
  // not searched for it.
  const bool asks = name == "AskUserQuestion" || name == "ExitPlanMode";
  const bool unanswered = asks && contains(text, "did not answer");
  // A question or plan sets the flag either way, so a proper answer clears an earlier cut. Other
  // calls can only raise it, through a rejection.
  if (asks) state.turn_cut = is_error || unanswered;
  if (rejected) state.turn_cut = true;

  std::optional<FileChange> change;
  // Plans are tested before rejected, so a refused plan is logged as not approved and not as a
  // rejected call.
  if (name == "ExitPlanMode" && is_error) {
    push_log(state, "err", "  ⎿  Plan not approved");
    push_event(state, "info", "Plan not approved", time);
  } else if (name == "ExitPlanMode") {
    push_log(state, "ok", "  ⎿  Plan approved");
    push_event(state, "run", "Plan approved", time);
  } else if (name == "TaskCreate") {
    learn_task_id(state, id, result, text);
  } else if (rejected) {
    push_log(state, "err", "  ⎿  Rejected by you");
  } else if (is_error) {
    push_log(state, "err", "  ⎿  " + first_line(text, 160));
  } else if (is_edit_tool(name)) {
    change = record_file_change(state, call, result, home);
  } else if (name == "Read" || name == "TodoWrite" || name == "TaskGet" || name == "TaskList" ||
             name == "TaskUpdate") {
    // These results say nothing the log needs.
  } else {
    std::string line = result_line(name, result, text);
    if (!line.empty()) push_log(state, "r", "  ⎿  " + line);
  }

  if (state.chat) {
    if (name == "ExitPlanMode" && is_error) {
      set_chat_result(state, id, "", "");
    } else if (name == "ExitPlanMode") {
      set_chat_result(state, id, "ok", "Approved");
    } else if (name == "AskUserQuestion" && (is_error || unanswered)) {
      set_chat_result(state, id, "", "");
    } else if (name == "AskUserQuestion") {
      set_chat_result(state, id, "ok", answer_text(result, text));
    } else if (rejected) {
      set_chat_result(state, id, "no", "Rejected by you");
    } else if (is_error) {
      // The chat keeps up to 300 of the error's first line, where the log keeps 160.
      set_chat_result(state, id, "err", first_line(text, 300));
    } else if (change) {
      set_chat_result(state, id, "ok", std::string("+").append(std::to_string(change->added)).append(" −").append(std::to_string(change->removed)));
    } else if (name == "Read" || is_edit_tool(name) || name == "TodoWrite" || name == "TaskGet" ||
               name == "TaskList" || name == "TaskUpdate") {
      // Marks the call as done with no text; an edit lands here when no file change could be
      // recorded.
      set_chat_result(state, id, "ok", "");
    } else {
      set_chat_result(state, id, "ok", result_line(name, result, text));
    }
  }

  // A rejection ends the turn even when other calls are still pending. Otherwise, if two calls
  // were open and one returns, pending is refreshed for the one left, and the turn goes back to
  // Working only after the last.
  if (rejected || (is_error && name == "ExitPlanMode")) {
    finish_turn(state, false, time);
  } else if (!state.pending_ids.empty()) {
    refresh_pending(state);
  } else {
    state.turn = TurnState::Working;
    state.pending.reset();
  }
}

}  // namespace hk::sessions
