#include "sessions/session_json.h"

#include <cmath>

namespace hk::sessions {

namespace {

template <class T>
Json opt(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json files_json(const std::vector<FileStat>& files) {
  Json out = Json::array();
  for (const FileStat& f : files) out.push_back(Json::array({f.path, f.added, f.removed}));
  return out;
}

Json steps_json(const std::vector<PlanStep>& steps) {
  Json out = Json::array();
  for (const PlanStep& s : steps) out.push_back(Json{{"t", s.t}, {"s", s.s}});
  return out;
}

Json texts(const std::vector<std::string>& list) { return Json(list); }

}  // namespace

Json round_json(const Round& round) {
  Json out = Json::object();
  out["prompt"] = round.prompt;
  out["followUps"] = texts(round.followUps);
  out["started"] = round.started;
  out["updated"] = round.updated;
  out["files"] = files_json(round.files);
  out["actions"] = texts(round.actions);
  out["steps"] = steps_json(round.steps);
  out["summary"] = opt(round.summary);
  out["plan"] = opt(round.plan);
  out["shots"] = texts(round.shots);
  out["outputs"] = texts(round.outputs);
  out["tokens"] = round.tokens;
  return out;
}

Json session_json(const SessionState& s) {
  Json out = Json::object();
  out["id"] = s.id;
  out["agent"] = std::string(agent_name(s.agent));
  out["path"] = s.path;
  out["cwd"] = s.cwd;
  out["branch"] = opt(s.branch);
  out["title"] = s.title;
  out["model"] = opt(s.model);
  out["started"] = s.started;
  out["updated"] = s.updated;
  out["turn"] = std::string(turn_name(s.turn));
  out["pending"] = opt(s.pending);
  out["waiting"] = texts(s.waiting);
  out["error"] = opt(s.error);
  out["steps"] = steps_json(s.steps);
  out["actions"] = texts(s.actions);
  out["plan"] = opt(s.plan);
  out["summary"] = opt(s.summary);
  out["files"] = files_json(s.files);
  out["shots"] = texts(s.shots);
  out["outputs"] = texts(s.outputs);
  Json rounds = Json::array();
  for (const Round& r : s.rounds) rounds.push_back(round_json(r));
  out["rounds"] = std::move(rounds);
  out["roundsCut"] = s.roundsCut;
  Json log = Json::array();
  for (const LogEntry& e : s.log) log.push_back(Json::array({e.kind, e.text}));
  out["log"] = std::move(log);
  Json events = Json::array();
  for (const SessionEvent& e : s.events) events.push_back(Json{{"k", e.k}, {"h", e.h}, {"at", e.at}});
  out["events"] = std::move(events);
  out["tokens"] = s.tokens;
  out["prompts"] = s.prompts;
  out["partial"] = s.partial;
  return out;
}

Json chat_item_json(const ChatItem& item) {
  Json out = Json::object();
  out["k"] = item.k;
  out["text"] = item.text;
  out["at"] = item.at;
  out["round"] = item.round;
  out["state"] = item.state;
  out["out"] = item.out;
  return out;
}

Json limit_window_json(const std::optional<LimitWindow>& window) {
  if (!window) return nullptr;
  Json out = Json::object();
  out["used"] = std::isfinite(window->used) ? Json(window->used) : Json(nullptr);
  out["windowMinutes"] = window->windowMinutes && std::isfinite(*window->windowMinutes)
                             ? Json(*window->windowMinutes) : Json(nullptr);
  out["resetsAt"] = opt(window->resetsAt);
  return out;
}

Json codex_limits_json(const std::optional<CodexLimits>& limits) {
  if (!limits) return nullptr;
  Json out = Json::object();
  out["primary"] = limit_window_json(limits->primary);
  out["secondary"] = limit_window_json(limits->secondary);
  out["at"] = limits->at;
  return out;
}

}  // namespace hk::sessions
