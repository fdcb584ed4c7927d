#include "sessions/registry.h"

#include <algorithm>
#include <set>

#include "platform/host.h"
#include "sessions/session_json.h"

namespace hk::sessions {

namespace {

// The registry's lock is taken before the allowed images' lock, never after it.
Locked<SessionsRegistry>& registry_store() {
  static auto* registry = new Locked<SessionsRegistry>();
  return *registry;
}

// The image paths already allowed; the lock is held while the host allows one file.
Guard<std::set<std::string>> allowed_images() {
  static auto* paths = new Locked<std::set<std::string>>();
  return paths->lock();
}

void allow_shots(const std::vector<std::string>& shots) {
  for (const std::string& shot : shots) {
    auto images = allowed_images();
    if (!images->insert(shot).second) continue;
    if (has_host()) host().allow_asset(shot);
  }
}

}  // namespace

RegistryGuard sessions_registry() {
  return registry_store().lock();
}

Json roots_json(const SessionRoots& roots) {
  return write_record(roots);
}

void publish_sessions(const WatcherState& state, const SessionsChange& change, bool full) {
  // Everything but the swap is done before the lock, so an answer being joined never waits
  // for a pass's sessions to be written out: their texts come ready from the threads that
  // read them, and only what is missing is written here.
  std::vector<std::pair<std::string, PublishedSession>> entries;  // by session id
  std::vector<std::shared_ptr<const std::string>> texts;          // the delta's upsert, in order
  entries.reserve(change.upsert.size());
  texts.reserve(change.upsert.size());
  for (std::size_t i = 0; i < change.upsert.size(); ++i) {
    const SessionState* s = find_session_by_path(state, change.upsert[i]);
    if (!s) continue;
    std::shared_ptr<const std::string> text =
        i < change.upsert_json.size() && change.upsert_json[i] ? change.upsert_json[i] : session_text(*s);
    allow_shots(s->shots);
    std::vector<Time> starts;
    starts.reserve(s->rounds.size());
    for (const Round& round : s->rounds) starts.push_back(round.started);
    entries.emplace_back(s->id, PublishedSession{s->path, s->cwd, s->agent, s->updated, s->title, std::move(starts),
                                                 s->rounds_cut, text});
    texts.push_back(std::move(text));
  }
  SessionRoots roots = session_roots(state);
  const std::string roots_text = to_compact(roots_json(roots));
  const std::string codex_text = to_compact(codex_limits_json(state.codex_limits));
  std::uint64_t version = 0;
  // The old texts of replaced sessions are let go after the lock, not while others wait.
  std::vector<std::shared_ptr<const std::string>> replaced;
  {
    RegistryGuard registry = sessions_registry();
    version = ++registry->version;
    registry->ready = true;
    registry->roots = std::move(roots);
    for (const std::string& id : change.remove) {
      auto it = registry->sessions.find(id);
      if (it == registry->sessions.end()) continue;
      replaced.push_back(std::move(it->second.json));
      registry->sessions.erase(it);
    }
    for (auto& [id, published] : entries) {
      auto [it, inserted] = registry->sessions.try_emplace(id);
      if (!inserted) replaced.push_back(std::move(it->second.json));
      it->second = std::move(published);
    }
    registry->codex_limits = state.codex_limits;
  }
  replaced.clear();
  if (!has_host()) return;
  // {"version","full","upsert","remove","codex","roots"}, joined from the ready texts.
  std::string head = "{\"version\":" + std::to_string(version) + ",\"full\":" + (full ? "true" : "false") +
                     ",\"upsert\":[";
  std::string tail = "],\"remove\":" + to_compact(Json(change.remove)) + ",\"codex\":" + codex_text +
                     ",\"roots\":" + roots_text + "}";
  std::size_t size = head.size() + texts.size() + tail.size();
  for (const auto& text : texts) size += text->size();
  std::string delta;
  delta.reserve(size);
  delta += head;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) delta += ',';
    delta += *texts[i];
  }
  delta += tail;
  host().emit_json_to("main", "sessions://changed", delta);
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
    tail["codex"] = codex_limits_json(registry->codex_limits);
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
  auto append = [&text](std::string_view piece) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
    text.insert(text.end(), bytes, bytes + piece.size());
  };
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
  allowed_images()->clear();
}

}  // namespace hk::sessions
