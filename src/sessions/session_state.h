// session_state.h: everything known about one agent transcript, and how it is recorded.
//
// A SessionState holds the session as the interface shows it (turn, rounds, plan, files, log,
// events), the bookkeeping the transcript readers need to go on reading where they stopped, an
// optional chat buffer and the watcher's file bookkeeping. Every list is bounded and every text
// taken from a transcript is cut on the way in, so a session of any length keeps bounded memory.
// A state has one owner at a time (the watcher thread, or the session chat under its cache lock)
// and none of these operations takes a lock or fails.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"

namespace hk::sessions {

enum class AgentKind { Claude, Codex };
inline constexpr auto kAgentNames = enum_names<AgentKind>({{AgentKind::Claude, "claude"}, {AgentKind::Codex, "codex"}});
/// "claude" or "codex".
std::string_view agent_name(AgentKind agent);

/// What the session is doing now; working, tool and plan count as running.
enum class TurnState { Working = 0, Tool, Plan, Ended, Interrupted, Error };
inline constexpr auto kTurnNames =
    enum_names<TurnState>({{TurnState::Working, "working"}, {TurnState::Tool, "tool"}, {TurnState::Plan, "plan"},
                           {TurnState::Ended, "ended"}, {TurnState::Interrupted, "interrupted"},
                           {TurnState::Error, "error"}});
std::string_view turn_name(TurnState turn);

using Time = std::int64_t;  // milliseconds since the Unix epoch; 0 is unknown
using OptTime = std::optional<Time>;

struct PlanStep {
  std::string text;
  std::string status;  // "todo", "active" or "done"
  bool operator==(const PlanStep&) const = default;
};

struct FileStat {
  std::string path;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  bool operator==(const FileStat&) const = default;
};

struct Round {
  std::string prompt;
  std::vector<std::string> follow_ups;
  std::vector<FileStat> files;
  std::vector<std::string> actions;
  std::vector<PlanStep> steps;
  std::vector<std::string> shots;
  std::vector<std::string> outputs;
  std::optional<std::string> summary;
  std::optional<std::string> plan;
  Time started = 0;
  Time updated = 0;
  std::uint64_t tokens = 0;
  std::uint64_t token_base = 0;
};

struct SessionEvent {
  std::string kind;  // "info", "run", "need", "done" or "fail"
  std::string text;
  Time at = 0;
};

struct LogEntry {
  std::string kind;
  std::string text;
};

struct ToolFile {
  std::string path;
  bool created = false;
};

struct ToolCall {
  bool patch = false;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::string name;
  std::string summary;
  std::vector<ToolFile> files;
  std::optional<std::string> note;
  bool mutating = false;
};

struct WaitingItem {
  std::string tool_use_id;
  std::string task_id;
  std::string label;
};

struct TaskNotification {
  std::string tool_use_id;
  std::string task_id;
  bool operator==(const TaskNotification&) const = default;
};

struct TaskItem {
  std::string id;
  std::string subject;
  std::string status;
};

/// One line of a session's chat; call_id is never published.
struct ChatItem {
  std::string kind;
  std::string text;
  std::string state;
  std::string out;
  std::string call_id;
  Time at = 0;
  std::uint32_t round = 0;
};

struct LimitWindow {
  double used = 0;
  std::optional<double> window_minutes;
  std::optional<Time> resets_at;
  bool operator==(const LimitWindow&) const = default;
};

/// The Codex account's rate-limit windows, as of the newest reading.
struct CodexLimits {
  std::optional<LimitWindow> primary;
  std::optional<LimitWindow> secondary;
  Time at = 0;
  bool operator==(const CodexLimits&) const = default;
};

struct FileTime {
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
  bool operator==(const FileTime&) const = default;
};

struct SessionState {
  // Published fields, in the order the session list writes them.
  std::string id;
  AgentKind agent = AgentKind::Claude;
  std::string path;
  std::string cwd;
  std::optional<std::string> branch;
  std::string title;
  std::optional<std::string> model;
  Time started = 0;
  Time updated = 0;
  TurnState turn = TurnState::Working;
  std::optional<std::string> pending;
  std::vector<std::string> waiting;
  std::optional<std::string> error;
  std::vector<PlanStep> steps;
  std::vector<std::string> actions;
  std::optional<std::string> plan;
  std::optional<std::string> summary;
  std::vector<FileStat> files;
  std::vector<std::string> shots;
  std::vector<std::string> outputs;
  std::deque<Round> rounds;
  std::uint32_t rounds_cut = 0;
  std::deque<LogEntry> log;
  std::deque<SessionEvent> events;
  std::uint64_t tokens = 0;
  std::uint32_t prompts = 0;
  bool partial = false;

  // Reader bookkeeping, never published.
  std::string file_name;
  std::vector<std::string> pending_ids;
  std::map<std::string, ToolCall> tool_calls;
  std::vector<WaitingItem> waiting_items;
  std::string last_prompt;
  std::string last_agent_text;
  std::string fallback_title;
  bool title_locked = false;
  bool turn_cut = false;
  bool task_running = false;
  bool task_prompted = false;
  std::uint32_t bad_lines = 0;
  std::uint64_t offset = 0;
  std::optional<std::deque<ChatItem>> chat;
  std::uint32_t chat_cut = 0;
  std::set<std::string> output_paths;
  std::set<std::string> named_paths;
  std::vector<TaskItem> task_items;
  std::string last_message_id;
  std::uint64_t message_tokens = 0;
  std::uint64_t earlier_tokens = 0;

  // The watcher's file bookkeeping.
  std::uint64_t file_size = 0;
  FileTime file_time;
  bool folder_missing = false;
};

inline constexpr std::size_t kMaxRounds = 60;
inline constexpr std::size_t kMaxFollowUps = 12;
inline constexpr std::size_t kMaxLog = 120;
inline constexpr std::size_t kMaxEvents = 40;
inline constexpr std::size_t kMaxChat = 2000;
inline constexpr std::size_t kMaxWaiting = 12;

/// The first line of the trimmed text that is not blank, trimmed and cut to n characters.
std::string first_line(std::string_view text, std::size_t n);
/// The text between the first open marker and the first close marker after it.
std::optional<std::string_view> between(std::string_view text, std::string_view open, std::string_view close);

/// The current round (the last one), or null before the first prompt.
Round* current_round(SessionState& state);

void push_event(SessionState& state, std::string_view kind, std::string text, OptTime time);
void push_log(SessionState& state, std::string_view kind, std::string text);
/// Appends a chat item when the chat buffer is on, keeping at most 2000 items.
void push_chat(SessionState& state, ChatItem item);
/// A chat item for the current round: kind, text and time filled in, round numbered.
ChatItem make_chat_item(const SessionState& state, std::string_view kind, std::string text, OptTime time);
/// The kind and text of the newest chat item equal these (used to avoid doubled notices).
bool last_chat_is(const SessionState& state, std::string_view kind, std::string_view text);

void add_user_prompt(SessionState& state, std::string_view text, bool skip_repeat, OptTime time);
/// Records an agent message; false when it was blank or repeated the previous one.
bool add_agent_text(SessionState& state, std::string_view text, std::string_view prefix);
void agent_message(SessionState& state, std::string_view text);
void finish_turn(SessionState& state, bool with_event, OptTime time);
void interrupt_turn(SessionState& state, OptTime time);
void fail_turn(SessionState& state, std::string_view message, OptTime time);
void note_compacted(SessionState& state, OptTime time);

/// The id of the background work a tool result started: present (maybe empty) or absent.
std::optional<std::string> background_task_id(const Json* result);
/// The finished background work that a text's "<task-notification>" blocks report.
std::vector<TaskNotification> task_notifications(std::string_view text);

}  // namespace hk::sessions
