/*
 * Turns what a transcript reports into changes of one SessionState: prompts open or extend rounds,
 * agent texts set the summaries, and the turn functions move state.turn. They write through a few
 * push helpers that trim the bounded lists, so the newest events, log lines and chat items stay.
 * The marks that interrupt_turn and fail_turn leave are read by the next add_user_prompt, which
 * picks between a follow-up and a new round. Where a caller gives no time, state.updated stands
 * in.
 */
#include "sessions/session_state.h"

#include "core/text.h"
#include "sessions/session_paths.h"

namespace hk::sessions {

std::string_view agent_name(AgentKind agent) { return kAgentNames.name(agent); }

std::string_view turn_name(TurnState turn) { return kTurnNames.name(turn); }

std::string first_line(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  // A last line without a newline sets end to size(), so pos becomes size() + 1 and the loop
  // stops. For "\n\nhi" pos goes 0, 1, 2 and the third pass returns "hi".
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (!line.empty()) return truncate_chars(line, n);
    pos = end + 1;
  }
  return {};
}

// The view points into text and lives no longer than the caller's buffer. A missing marker gives
// nothing, while two markers side by side give an empty view.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close) {
  std::size_t start = text.find(open);
  if (start == std::string_view::npos) return std::nullopt;
  start += open.size();
  std::size_t end = text.find(close, start);
  if (end == std::string_view::npos) return std::nullopt;
  return text.substr(start, end - start);
}

// Fetch this anew rather than keep it: add_user_prompt may append a newer round or drop the
// oldest.
Round* current_round(SessionState& state) { return state.rounds.empty() ? nullptr : &state.rounds.back(); }

void push_event(SessionState& state, std::string_view kind, std::string text, OptTime time) {
  // Events run newest first and lose their back; the log and the chat run oldest first and lose
  // their front.
  state.events.push_front(SessionEvent{std::string(kind), std::move(text), time.value_or(state.updated)});
  while (state.events.size() > kMaxEvents) state.events.pop_back();
}

void push_log(SessionState& state, std::string_view kind, std::string text) {
  state.log.push_back(LogEntry{std::string(kind), std::move(text)});
  while (state.log.size() > kMaxLog) state.log.pop_front();
}

void push_chat(SessionState& state, ChatItem item) {
  if (!state.chat) return;
  state.chat->push_back(std::move(item));
  while (state.chat->size() > kMaxChat) {
    state.chat->pop_front();
    // Counts the dropped items, so an item's index plus chat_cut stays the same as the buffer
    // moves on.
    ++state.chat_cut;
  }
}

ChatItem make_chat_item(const SessionState& state, std::string_view kind, std::string text, OptTime time) {
  ChatItem item;
  item.kind = std::string(kind);
  item.text = std::move(text);
  item.at = time.value_or(state.updated);
  // Adding rounds_cut keeps numbers stable after old rounds are dropped: with 3 cut and 60 held,
  // the item belongs to round 63. Before the first prompt the number is 0.
  item.round = state.rounds_cut + static_cast<std::uint32_t>(state.rounds.size());
  return item;
}

bool last_chat_is(const SessionState& state, std::string_view kind, std::string_view text) {
  return state.chat && !state.chat->empty() && state.chat->back().kind == kind && state.chat->back().text == text;
}

void add_user_prompt(SessionState& state, std::string_view text, bool skip_repeat, OptTime time) {
  std::string t(trim(text));
  // last_prompt holds the whole trimmed text, so long prompts that differ only near their end are
  // not taken for repeats.
  if (t.empty() || (skip_repeat && t == state.last_prompt)) return;
  state.last_prompt = t;
  ++state.prompts;
  Time at = time.value_or(state.updated);

  bool continues = false;
  // A cut turn is carried on by the next prompt whatever the agent. Otherwise Codex goes by its
  // task flags and Claude by whether the turn still counts as running.
  if (state.turn_cut) {
    continues = true;
  } else if (state.agent == AgentKind::Codex) {
    continues = state.task_running && state.task_prompted;
  } else {
    continues = state.turn == TurnState::Working || state.turn == TurnState::Tool || state.turn == TurnState::Plan;
  }
  // Set only after the choice above has read them: turn_cut excuses a single prompt, and
  // task_prompted makes the next Codex prompt of a running task a follow-up.
  state.turn_cut = false;
  state.task_prompted = true;

  // A fresh state starts as Working, so even the first prompt can seem to continue; with no round
  // to extend, one is opened.
  if (continues && !state.rounds.empty()) {
    Round& round = state.rounds.back();
    if (round.follow_ups.size() < kMaxFollowUps) round.follow_ups.push_back(truncate_chars(t, 600));
    round.updated = std::max(round.updated, at);
  } else {
    state.named_paths.clear();
    Round round;
    round.prompt = truncate_chars(t, 2000);
    round.started = at;
    round.updated = at;
    round.token_base = state.tokens;
    state.rounds.push_back(std::move(round));
    if (state.rounds.size() > kMaxRounds) {
      state.rounds.pop_front();
      ++state.rounds_cut;
    }
  }

  // Must come after the round is pushed, since make_chat_item numbers by the rounds held now.
  if (state.chat) push_chat(state, make_chat_item(state, "you", truncate_chars(t, 40000), at));
  if (!state.title_locked && (state.title.empty() || state.title == state.fallback_title)) {
    state.title = first_line(t, 90);
  }
  push_log(state, "you", "› " + first_line(t, 200));
  push_event(state, "info", "You: " + first_line(t, 90), time);
  // A prompt also leaves the Error state, which finish_turn and agent_message do not.
  state.turn = TurnState::Working;
  state.error.reset();
  state.pending.reset();
  state.pending_ids.clear();
}

bool add_agent_text(SessionState& state, std::string_view text, std::string_view prefix) {
  std::string t(trim(text));
  if (t.empty() || t == state.last_agent_text) return false;
  state.last_agent_text = t;
  // Gets the full text, not the 600-character cut, so paths named late in a long message are
  // passed on too.
  find_outputs(state, t, true);
  std::string cut = truncate_chars(t, 600);
  if (Round* round = current_round(state)) round->summary = cut;
  state.summary = std::move(cut);
  push_log(state, "t", std::string(prefix) + first_line(t, 200));
  if (state.chat) push_chat(state, make_chat_item(state, "agent", truncate_chars(t, 40000), state.updated));
  return true;
}

void agent_message(SessionState& state, std::string_view text) {
  // add_agent_text runs first and records the text even if a pending call or an error then keeps
  // the turn from ending.
  if (add_agent_text(state, text, "") && state.pending_ids.empty() && state.turn != TurnState::Error) {
    state.turn = TurnState::Ended;
  }
}

void finish_turn(SessionState& state, bool with_event, OptTime time) {
  if (state.turn == TurnState::Error) return;
  // Remembered so that finishing an already ended turn adds no second event.
  TurnState previous = state.turn;
  state.turn = TurnState::Ended;
  state.pending.reset();
  state.pending_ids.clear();
  if (with_event && previous != TurnState::Ended) push_event(state, "done", "Finished, waiting for you", time);
}

void interrupt_turn(SessionState& state, OptTime time) {
  static constexpr std::string_view kText = "Interrupted by you";
  state.turn = TurnState::Interrupted;
  state.turn_cut = true;
  state.task_running = false;
  state.pending.reset();
  state.pending_ids.clear();
  push_log(state, "err", std::string(kText));
  push_event(state, "info", std::string(kText), time);
  if (state.chat && !last_chat_is(state, "info", kText)) {
    push_chat(state, make_chat_item(state, "info", std::string(kText), time));
  }
}

void fail_turn(SessionState& state, std::string_view message, OptTime time) {
  std::string m = first_line(message, 200);
  state.turn = TurnState::Error;
  state.turn_cut = true;
  state.task_running = false;
  // A blank message still sets error, to an empty text.
  state.error = m;
  state.pending.reset();
  state.pending_ids.clear();
  push_log(state, "err", m);
  if (state.chat && !last_chat_is(state, "err", m)) push_chat(state, make_chat_item(state, "err", m, time));
  push_event(state, "fail", m, time);
}

void note_compacted(SessionState& state, OptTime time) {
  static constexpr std::string_view kText = "Context compacted";
  if (state.chat && !last_chat_is(state, "info", kText)) {
    push_chat(state, make_chat_item(state, "info", std::string(kText), time));
  }
}

std::optional<std::string> background_task_id(const Json* result) {
  if (!result || !result->is_object()) return std::nullopt;
  const Json* async = find_member(*result, "isAsync");
  if (async && async->is_boolean() && async->get<bool>()) {
    for (std::string_view key : {"agentId", "taskId"}) {
      const Json* v = find_member(*result, key);
      if (v && v->is_string()) return v->get<std::string>();
    }
    // Background work without an id: the empty text keeps it apart from nullopt, which means that
    // none was started.
    return std::string();
  }
  const Json* bid = find_member(*result, "backgroundTaskId");
  if (bid && bid->is_string() && !bid->get_ref<const std::string&>().empty()) return bid->get<std::string>();
  return std::nullopt;
}

std::vector<TaskNotification> task_notifications(std::string_view text) {
  static constexpr std::string_view kMarker = "<task-notification>";
  std::vector<TaskNotification> out;
  std::size_t pos = text.find(kMarker);
  while (pos != std::string_view::npos) {
    std::size_t start = pos + kMarker.size();
    std::size_t next = text.find(kMarker, start);
    // Each piece stops at the next marker, so a field missing in one block is not taken from the
    // following one.
    std::string_view piece = text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start);
    // Moves on before the checks below, whose continue would otherwise repeat the same block
    // forever.
    pos = next;
    auto field = [&](std::string_view open, std::string_view close) {
      auto v = between(piece, open, close);
      return v ? std::string(trim(*v)) : std::string();
    };
    // Only "running" is passed over; a block without a status is still reported.
    if (field("<status>", "</status>") == "running") continue;
    TaskNotification n{field("<tool-use-id>", "</tool-use-id>"), field("<task-id>", "</task-id>")};
    if (n.tool_use_id.empty() && n.task_id.empty()) continue;
    out.push_back(std::move(n));
  }
  return out;
}

}  // namespace hk::sessions
