// session_commands.h: the commands that act on a session outside the session list.
//
// get_sessions and session_chat answer from the registry and the chat cache; open_session
// resumes a session in the user's terminal (the resume line built here, the folder quoted,
// the session id checked) or opens its folder in the code editor; reveal_session_path shows a
// session's transcript or folder in the file manager; set_hidden_sessions stores the hidden
// card keys in the task store. The task store lives in a higher subsystem, so it installs the
// hidden-keys store here at start (set_hidden_keys_store).
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/commands.h"

namespace hk::sessions {

/// 1 to 80 ASCII letters, digits, "-" or "_".
bool is_plain_id(std::string_view text);
/// "claude:", "codex:" or "task:" followed by a plain id.
bool is_session_key(std::string_view text);
/// The keys to store: checked ("{} is not a session"), lower-cased, first of repeats kept,
/// the last 500.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> hidden_session_keys(
    const std::vector<std::string>& keys);
/// The shell line that resumes a session: "cd '<folder>'" and the agent's resume command.
std::string resume_line(const std::string& cwd, const std::string& agent, const std::optional<std::string>& session);

/// Replaces the task store's hidden keys, saves it and answers its TasksView.
using HiddenKeysStore = std::function<CommandResult(std::vector<std::string> keys)>;
void set_hidden_keys_store(HiddenKeysStore store);

/// How the terminal and the editor are reached; tests and set-up may replace them.
struct SessionOpeners {
  std::function<std::expected<void, std::string>(const std::string& line, const std::string& terminal_app)> terminal;
  std::function<std::expected<void, std::string>(const std::string& folder, const std::optional<std::string>& file)>
      editor;
  std::function<std::string()> terminal_app;
};
void set_session_openers(SessionOpeners openers);

[[nodiscard]] CommandResult open_session_blocking(const std::string& cwd, const std::string& agent,
                                                  const std::optional<std::string>& session, const std::string& target,
                                                  const std::optional<std::string>& file);
[[nodiscard]] CommandResult reveal_session_path(const std::string& path);
[[nodiscard]] CommandResult set_hidden_sessions(const std::vector<std::string>& keys);

}  // namespace hk::sessions

namespace hk {
/// Installs the bodies of the session commands and the sessions folder check.
void register_session_commands();
}  // namespace hk
