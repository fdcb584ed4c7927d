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
  {
    RegistryGuard registry = sessions_registry();
    ++registry->version;
    registry->ready = true;
    registry->roots = session_roots(state);
    for (const std::string& id : change.remove) registry->sessions.erase(id);
    Json upsert = Json::array();
    for (const std::string& path : change.upsert) {
      const SessionState* s = find_session_by_path(state, path);
      if (!s) continue;
      Json session = session_json(*s);
      allow_shots(session);
      registry->sessions.insert_or_assign(s->id, session);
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
  if (has_host()) host().emit_to("main", "sessions://changed", delta);
}

Json get_sessions() {
  std::vector<Json> sessions;
  std::optional<CodexLimits> limits;
  SessionRoots roots;
  std::uint64_t version = 0;
  bool ready = false;
  {
    RegistryGuard registry = sessions_registry();
    sessions.reserve(registry->sessions.size());
    for (const auto& [id, session] : registry->sessions) sessions.push_back(session);
    limits = registry->codexLimits;
    roots = registry->roots;
    version = registry->version;
    ready = registry->ready;
  }
  std::stable_sort(sessions.begin(), sessions.end(), [](const Json& a, const Json& b) {
    return a["updated"].get<std::int64_t>() > b["updated"].get<std::int64_t>();
  });
  Json out = Json::object();
  out["version"] = version;
  out["ready"] = ready;
  out["days"] = kSessionDays;
  out["sessions"] = std::move(sessions);
  out["codex"] = codex_limits_json(limits);
  out["roots"] = roots_json(roots);
  return out;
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
