// session_json.h: the JSON the interface receives for sessions, chats and limits.
//
// Every key is always present and in a fixed order; absent texts are null. File stats and
// log entries travel as small arrays ([path, added, removed], [kind, text]) to keep deltas
// small, and a limit's numbers that are not finite travel as null. All of it is written
// compact. The published records are declared once below (json_record.h); the fields of a
// SessionState that the readers keep for themselves are not declared and never leave.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "core/json_record.h"
#include "sessions/session_state.h"

namespace hk::sessions {

/// A number that is written as null when it is not finite (JSON has no NaN or infinity), and
/// read back from null as NaN (or none).
struct FiniteOrNull {
  Json write(const double& value) const;
  Json write(const std::optional<double>& value) const;
  std::optional<std::string> read(const Json& v, double& out) const;
  std::optional<std::string> read(const Json& v, std::optional<double>& out) const;
};

constexpr auto json_record(std::type_identity<PlanStep>) {
  return record("PlanStep", field("t", &PlanStep::text), field("s", &PlanStep::status));
}

constexpr auto json_record(std::type_identity<FileStat>) {
  return tuple_record("FileStat", field("path", &FileStat::path), field("added", &FileStat::added),
                      field("removed", &FileStat::removed));
}

constexpr auto json_record(std::type_identity<LogEntry>) {
  return tuple_record("LogEntry", field("kind", &LogEntry::kind), field("text", &LogEntry::text));
}

constexpr auto json_record(std::type_identity<SessionEvent>) {
  return record("SessionEvent", field("k", &SessionEvent::kind), field("h", &SessionEvent::text),
                field("at", &SessionEvent::at));
}

constexpr auto json_record(std::type_identity<Round>) {
  return record("Round", field("prompt", &Round::prompt), field("followUps", &Round::follow_ups),
                field("started", &Round::started), field("updated", &Round::updated),
                // What the round did, then what it came to.
                field("files", &Round::files), field("actions", &Round::actions), field("steps", &Round::steps),
                field("summary", &Round::summary), field("plan", &Round::plan),
                field("shots", &Round::shots), field("outputs", &Round::outputs), field("tokens", &Round::tokens));
}

/// One chat item: {"k","text","at","round","state","out"}; call_id stays with the reader.
constexpr auto json_record(std::type_identity<ChatItem>) {
  return record("ChatItem", field("k", &ChatItem::kind), field("text", &ChatItem::text), field("at", &ChatItem::at),
                field("round", &ChatItem::round), field("state", &ChatItem::state), field("out", &ChatItem::out));
}

constexpr auto json_record(std::type_identity<LimitWindow>) {
  return record("LimitWindow", field("used", &LimitWindow::used).with(FiniteOrNull{}),
                field("windowMinutes", &LimitWindow::window_minutes).with(FiniteOrNull{}),
                field("resetsAt", &LimitWindow::resets_at));
}

constexpr auto json_record(std::type_identity<CodexLimits>) {
  return record("CodexLimits", field("primary", &CodexLimits::primary), field("secondary", &CodexLimits::secondary),
                field("at", &CodexLimits::at));
}

/// The published fields of a state as a Session object, in the order the session list shows.
constexpr auto json_record(std::type_identity<SessionState>) {
  using S = SessionState;
  return record(
      "Session", field("id", &S::id), field("agent", &S::agent).with(kAgentNames), field("path", &S::path),
      field("cwd", &S::cwd), field("branch", &S::branch), field("title", &S::title), field("model", &S::model),
      field("started", &S::started), field("updated", &S::updated), field("turn", &S::turn).with(kTurnNames),
      field("pending", &S::pending), field("waiting", &S::waiting), field("error", &S::error),
      field("steps", &S::steps), field("actions", &S::actions), field("plan", &S::plan),
      field("summary", &S::summary), field("files", &S::files), field("shots", &S::shots),
      field("outputs", &S::outputs), field("rounds", &S::rounds), field("roundsCut", &S::rounds_cut),
      field("log", &S::log), field("events", &S::events), field("tokens", &S::tokens),
      field("prompts", &S::prompts), field("partial", &S::partial));
}

/// The answer of session_chat: the chat buffer, how many older items were cut from it, and
/// whether the transcript ends in a line still being written.
struct ChatView {
  std::deque<ChatItem> items;
  std::uint32_t cut = 0;
  bool partial = false;
};

constexpr auto json_record(std::type_identity<ChatView>) {
  return record("ChatView", field("items", &ChatView::items), field("cut", &ChatView::cut),
                field("partial", &ChatView::partial));
}

/// The published fields of a state as a Session object.
Json session_json(const SessionState& state);
/// The compact text of session_json, to be shared by the registry, its deltas and answers.
std::shared_ptr<const std::string> session_text(const SessionState& state);
/// One chat item: {"k","text","at","round","state","out"}.
Json chat_item_json(const ChatItem& item);
/// {"primary","secondary","at"}, or null when there are no limits.
Json codex_limits_json(const std::optional<CodexLimits>& limits);

}  // namespace hk::sessions
