#include "sessions/registry.h"

#include <algorithm>
#include <set>

#include "platform/host.h"
#include "sessions/session_json.h"

namespace hk::sessions {

namespace {

struct RegistryBox {
  std::mutex mutex;  // guards registry; taken before the allowed-images lock
  SessionsRegistry registry;
};

RegistryBox& box() {
  static RegistryBox* b = new RegistryBox();
  return *b;
}

struct AllowedImages {
  std::mutex mutex;  // guards paths; held while the host allows one file
  std::set<std::string> paths;
};

AllowedImages& allowed_images() {
  static AllowedImages* a = new AllowedImages();
  return *a;
}

void allow_shots(const Json& session) {
  const Json* shots = find_member(session, "shots");
  if (!shots || !shots->is_array()) return;
  AllowedImages& images = allowed_images();
  for (const Json& shot : *shots) {
    std::lock_guard lock(images.mutex);
    if (!images.paths.insert(shot.get<std::string>()).second) continue;
    if (has_host()) host().allow_asset(shot.get<std::string>());
  }
}

}  // namespace

RegistryGuard sessions_registry() {
  RegistryBox& b = box();
  return RegistryGuard(std::unique_lock(b.mutex), b.registry);
}

Json roots_json(const SessionRoots& roots) {
  return write_record(roots);
}

void publish_sessions(const WatcherState& state, const SessionsChange& change, bool full) {
  Json delta = Json::object();
  // The old texts of replaced sessions are let go after the lock, not while others wait.
  std::vector<std::shared_ptr<const std::string>> replaced;
  {
    RegistryGuard registry = sessions_registry();
    ++registry->version;
    registry->ready = true;
    registry->roots = session_roots(state);
    for (const std::string& id : change.remove) {
      auto it = registry->sessions.find(id);
      if (it == registry->sessions.end()) continue;
      replaced.push_back(std::move(it->second.json));
      registry->sessions.erase(it);
    }
    Json upsert = Json::array();
    for (const std::string& path : change.upsert) {
      const SessionState* s = find_session_by_path(state, path);
      if (!s) continue;
      Json session = session_json(*s);
      allow_shots(session);
      std::vector<Time> starts;
      for (const Round& round : s->rounds) starts.push_back(round.started);
      PublishedSession published{s->path,  s->cwd,          s->agent,     s->updated,
                                 s->title, std::move(starts), s->roundsCut,
                                 std::make_shared<const std::string>(to_compact(session))};
      auto [it, inserted] = registry->sessions.try_emplace(s->id);
      if (!inserted) replaced.push_back(std::move(it->second.json));
      it->second = std::move(published);
      upsert.push_back(std::move(session));
    }
    registry->codexLimits = state.codexLimits;
    delta["version"] = registry->version;
    delta["full"] = full;
    delta["upsert"] = std::move(upsert);
    delta["remove"] = change.remove;
    delta["codex"] = codex_limits_json(registry->codexLimits);
    delta["roots"] = roots_json(registry->roots);
  }
  replaced.clear();
  if (has_host()) host().emit_to("main", "sessions://changed", delta);
}

Json get_sessions() {
  struct Ready {
    Time updated;
    std::shared_ptr<const std::string> json;
  };
  std::vector<Ready> sessions;
  Json head = Json::object();
  Json tail = Json::object();
  {
    RegistryGuard registry = sessions_registry();
    sessions.reserve(registry->sessions.size());
    for (const auto& [id, session] : registry->sessions) sessions.push_back(Ready{session.updated, session.json});
    head["version"] = registry->version;
    head["ready"] = registry->ready;
    head["days"] = kSessionDays;
    tail["codex"] = codex_limits_json(registry->codexLimits);
    tail["roots"] = roots_json(registry->roots);
  }
  // Newest first; sessions updated at the same time keep the order of their ids.
  std::stable_sort(sessions.begin(), sessions.end(),
                   [](const Ready& a, const Ready& b) { return a.updated > b.updated; });
  // head is {"version":…,"days":7} written without its closing brace, tail the rest of the
  // view without its opening one.
  const std::string head_text = to_compact(head);
  const std::string tail_text = to_compact(tail);
  const std::string_view open = std::string_view(head_text).substr(0, head_text.size() - 1);
  const std::string_view close = std::string_view(tail_text).substr(1);
  static constexpr std::string_view kListOpen = ",\"sessions\":[";
  static constexpr std::string_view kListClose = "],";
  std::size_t size = open.size() + kListOpen.size() + sessions.size() + kListClose.size() + close.size();
  for (const Ready& s : sessions) size += s.json->size();
  std::vector<std::uint8_t> text;
  text.reserve(size);
  auto append = [&text](std::string_view piece) { text.insert(text.end(), piece.begin(), piece.end()); };
  append(open);
  append(kListOpen);
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (i > 0) text.push_back(',');
    append(*sessions[i].json);
  }
  append(kListClose);
  append(close);
  return raw_json(std::move(text));
}

void reset_sessions_registry() {
  {
    RegistryGuard registry = sessions_registry();
    *registry = SessionsRegistry{};
  }
  std::lock_guard lock(allowed_images().mutex);
  allowed_images().paths.clear();
}

}  // namespace hk::sessions
