/*
 * Carries out what the interface can ask for a session: continue it in a terminal, open its folder
 * in an editor, show it in the file manager, or store which cards are hidden. Arguments are
 * checked first, then the terminal, the editor and the hidden-keys store are reached through
 * replaceable functions held in one mutex-guarded object. Those are copied out under the lock and
 * called after its release, so a slow call does not hold up the setters. register_session_commands
 * ties the command names to these functions.
 */
#include "sessions/session_commands.h"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "config/config_state.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/host.h"
#include "programs/editors.h"
#include "programs/known_folders.h"
#include "programs/terminal.h"
#include "sessions/registry.h"
#include "sessions/session_chat.h"
#include "sessions/sessions_watcher.h"
#include "sessions/watcher.h"

namespace hk::sessions {

namespace {

constexpr std::size_t kMaxHidden = 500;

struct Seams {
  std::mutex mutex;  // guards both; copied out before use
  HiddenKeysStore hidden;
  SessionOpeners openers;
};

Seams& seams() {
  static Seams* s = new Seams();
  return *s;
}

SessionOpeners default_openers() {
  SessionOpeners o;
  o.terminal = [](const std::string& line, const std::string& app) { return hk::open_in_terminal(line, app); };
  o.editor = [](const std::string& folder, const std::optional<std::string>& file) {
    std::optional<std::filesystem::path> f;
    if (file) f = *file;
    return hk::open_in_editor(folder, f);
  };
  o.terminal_app = [] {
    if (!has_config_state()) return std::string("Terminal");
    // The configuration lock ends with this lambda, so the terminal is later started without
    // holding it.
    auto state = lock_config();
    return state->config.terminal_app;
  };
  return o;
}

SessionOpeners current_openers() {
  std::lock_guard lock(seams().mutex);
  // An empty terminal function marks the whole set as not installed, so a set given without one is
  // replaced by the defaults, its other two functions included.
  if (!seams().openers.terminal) seams().openers = default_openers();
  return seams().openers;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Inside single quotes the shell takes each character literally except the quote itself, so a
// quote in the name closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string quote_folder(const std::string& folder) {
  std::string out = "'";
  for (char c : folder) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

// resume_line puts the id unquoted into a shell line, so a space, a quote or an operator such as ;
// has to fail here. Widening the set changes what reaches the shell.
bool is_plain_id(std::string_view text) {
  if (text.empty() || text.size() > 80) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool is_session_key(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view kind = text.substr(0, colon);
  if (kind != "claude" && kind != "codex" && kind != "task") return false;
  return is_plain_id(text.substr(colon + 1));
}

// One bad key rejects the whole list before anything is built. The kind is matched before
// lower-casing, so Claude:a fails, while claude:AB and claude:ab both pass and become one entry.
std::expected<std::vector<std::string>, std::string> hidden_session_keys(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    if (!is_session_key(key)) return std::unexpected(key + " is not a session");
  }
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& key : keys) {
    std::string lower = to_lower(key);
    if (seen.insert(lower).second) out.push_back(std::move(lower));
  }
  // Drops from the front: of 502 distinct keys the first two go.
  if (out.size() > kMaxHidden) out.erase(out.begin(), out.end() - kMaxHidden);
  return out;
}

// An id that is not plain, or an agent other than these two, leaves just the cd. With /w, claude
// and ab the line is cd '/w' && claude --resume ab, where && keeps the agent from starting if the
// folder cannot be entered.
std::string resume_line(const std::string& cwd, const std::string& agent, const std::optional<std::string>& session) {
  std::string resume;
  if (session && is_plain_id(*session)) {
    if (agent == "claude") resume = " && claude --resume " + *session;
    else if (agent == "codex") resume = " && codex resume " + *session;
  }
  return "cd " + quote_folder(cwd) + resume;
}

void set_hidden_keys_store(HiddenKeysStore store) {
  std::lock_guard lock(seams().mutex);
  seams().hidden = std::move(store);
}

void set_session_openers(SessionOpeners openers) {
  std::lock_guard lock(seams().mutex);
  seams().openers = std::move(openers);
}

CommandResult open_session_blocking(const std::string& cwd, const std::string& agent,
                                    const std::optional<std::string>& session, const std::string& target,
                                    const std::optional<std::string>& file) {
  if (!is_folder(cwd)) return std::unexpected(cwd + " no longer exists");
  SessionOpeners openers = current_openers();
  if (target == "editor") {
    std::optional<std::string> chosen;
    // A file that fails one of these tests is dropped without an error and the folder opens alone.
    // Parts are compared whole, so /a/../b is refused but /a..b is not.
    if (file && file->starts_with("/") && is_regular(*file)) {
      bool dotdot = false;
      for (std::string_view part : split(*file, '/')) dotdot = dotdot || part == "..";
      if (!dotdot) chosen = *file;
    }
    auto opened = openers.editor(cwd, chosen);
    if (!opened) return std::unexpected(opened.error());
    return Json(nullptr);
  }
  if (target == "terminal") {
    std::string line = resume_line(cwd, agent, session);
    std::string app = openers.terminal_app();
    log_line("tasks: continue in " + app + ": " + line);
    auto opened = openers.terminal(line, app);
    if (!opened) return std::unexpected(opened.error());
    return Json(nullptr);
  }
  return std::unexpected("unknown target " + target);
}

CommandResult reveal_session_path(const std::string& path) {
  bool known = false;
  {
    RegistryGuard registry = sessions_registry();
    for (const auto& [id, session] : registry->sessions) {
      if (session.path == path || session.cwd == path) {
        known = true;
        break;
      }
    }
  }
  if (!known && !is_task_folder(path)) return std::unexpected("This path does not belong to a session");
  std::error_code ec;
  // canonical follows links and fails when the path no longer exists, so a session whose folder
  // was deleted gets the system's message here.
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  if (ec) return std::unexpected(ec.message());
  auto revealed = host().reveal_path(canonical);
  if (!revealed) return std::unexpected(revealed.error());
  return Json(nullptr);
}

CommandResult set_hidden_sessions(const std::vector<std::string>& keys) {
  auto kept = hidden_session_keys(keys);
  if (!kept) return std::unexpected(kept.error());
  HiddenKeysStore store;
  {
    std::lock_guard lock(seams().mutex);
    store = seams().hidden;
  }
  // An empty std::function tests false: set_hidden_keys_store has to run before this command can
  // store anything.
  if (!store) return std::unexpected("set_hidden_sessions is not built yet");
  return store(std::move(*kept));
}

}  // namespace hk::sessions

namespace hk {

void register_session_commands() {
  using namespace hk::sessions;
  set_command_body("get_sessions", [](const Args&) -> CommandResult { return get_sessions(); });
  set_command_body("session_chat", [](const Args& a) { return session_chat(a.text("path")); });
  set_command_body("open_session", [](const Args& a) {
    return open_session_blocking(a.text("cwd"), a.text("agent"), a.opt_text("session"), a.text("target"),
                                 a.opt_text("file"));
  });
  set_command_body("reveal_session_path", [](const Args& a) { return reveal_session_path(a.text("path")); });
  set_command_body("set_hidden_sessions", [](const Args& a) { return set_hidden_sessions(a.texts("keys")); });
  // Looks in the registry at each call instead of capturing a list, so the answer follows the
  // sessions as they come and go. The folder must equal a session's cwd exactly; a subfolder does
  // not match.
  set_session_folder_check([](const std::string& folder) {
    RegistryGuard registry = sessions_registry();
    for (const auto& [id, session] : registry->sessions) {
      if (session.cwd == folder) return true;
    }
    return false;
  });
}

void start_sessions_watcher(const std::filesystem::path& home) { sessions::start_sessions_watcher(home.string()); }

void stop_sessions_watcher() { sessions::stop_sessions_watcher(); }

}  // namespace hk
