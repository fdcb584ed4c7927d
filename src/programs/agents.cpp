/*
 * Finds the claude and codex command-line programs and prepares the shell lines that install them.
 * agents_found_blocking picks a PATH text, the login shell's or else the app's own, and find_cli
 * walks its folders before the usual install folders from cli_search_dirs. Those include the
 * folders of Node version managers, which version_dirs lists with the newest version first.
 * Installing is a separate path: installer_line gives the command for an agent and
 * install_agent_blocking opens it in a terminal. The last logged result is shared between calls
 * behind a mutex.
 */
#include "programs/agents.h"

#include <mutex>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "core/log.h"
#include "core/text.h"
#include "programs/launch.h"
#include "programs/shell_path.h"
#include "programs/terminal.h"

namespace hk {
namespace fs = std::filesystem;

namespace {

// Where the installers come from. Both are fixed https addresses; curl is told to refuse any
// other protocol, redirects included.
constexpr std::string_view kClaudeInstallScript = "https://claude.ai/install.sh";
constexpr std::string_view kNodeWebSite = "https://nodejs.org";

// stat follows symbolic links, so a link to a program counts as a file, while a link whose target
// is gone does not.
bool regular_file_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool directory_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

fs::path join(const fs::path& base, std::initializer_list<const char*> parts) {
  fs::path out = base;
  for (const char* p : parts) out /= p;
  return out;
}

// Reads the next entry of a version manager's folder; nothing at the end of the listing. A
// listing that fails part-way ends there.
std::optional<VersionDir> zuzo_version_dir(fs::directory_iterator& it, const std::vector<std::string>& suffixes) {
  if (it == fs::directory_iterator()) return std::nullopt;
  VersionDir dir;
  dir.version = parse_version_name(utf8_lossy(it->path().filename().string()));
  dir.path = it->path();
  for (const auto& s : suffixes) dir.path /= s;
  std::error_code ec;
  // The entry is read before this step, because the iterator then refers to the next one. The
  // error_code form reports a failure without throwing.
  it.increment(ec);
  if (ec) it = fs::directory_iterator();
  return dir;
}

// Newest first: the first differing number decides, and a longer list wins a shared prefix.
bool newer(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return a.size() > b.size();
}

// Path components for comparing folders: "/a//b/" and "/a/b" are the same folder.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> out;
  if (path.starts_with("/")) out.emplace_back("/");
  bool first = true;
  for (auto part : split(path, '/')) {
    if (part.empty()) continue;
    // A "." is dropped unless it opens a relative path: "/./a" gives "/" and "a", while "./a"
    // keeps its ".". A ".." is kept as it is, since nothing is looked up on disk.
    if (part == "." && !(first && !path.starts_with("/"))) continue;
    out.emplace_back(part);
    first = false;
  }
  return out;
}

// Writes None for a missing path, or the path as Some("/usr/bin/codex") with quotes and
// backslashes escaped, so the log shows where it begins and ends.
std::string debug_path(const std::optional<fs::path>& path) {
  if (!path) return "None";
  std::string out = "Some(\"";
  for (char c : utf8_lossy(path->string())) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

}  // namespace

// Both keys are always present; an agent that was not found is null.
Json agents_found_json(const AgentsFound& found) {
  Json j = Json::object();
  j["claude"] = found.claude ? Json(*found.claude) : Json(nullptr);
  j["codex"] = found.codex ? Json(*found.codex) : Json(nullptr);
  return j;
}

// "v20.11.1" gives {20, 11, 1}. A piece that is not a number to its end, or does not fit 32 bits,
// is left out, so "1.2-beta" gives {1}. A name without any number gives an empty list, which sorts
// after every real version.
std::vector<std::uint32_t> parse_version_name(std::string_view name) {
  while (name.starts_with("v")) name.remove_prefix(1);
  std::vector<std::uint32_t> version;
  for (auto piece : split(name, '.')) {
    if (piece.starts_with("+")) piece.remove_prefix(1);
    if (piece.empty()) continue;
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    if (ec == std::errc() && end == piece.data() + piece.size()) version.push_back(n);
  }
  return version;
}

std::vector<fs::path> version_dirs(const fs::path& folder, const std::vector<std::string>& suffixes) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A folder that is missing or cannot be read simply has no versions, as when that version
  // manager is not installed.
  if (ec) return {};
  std::vector<VersionDir> dirs;
  while (auto dir = zuzo_version_dir(it, suffixes)) dirs.push_back(std::move(*dir));
  // The stable sort keeps entries with equal version lists in the order of the listing.
  std::stable_sort(dirs.begin(), dirs.end(), [](const VersionDir& a, const VersionDir& b) {
    return newer(a.version, b.version);
  });
  std::vector<fs::path> out;
  for (auto& d : dirs) {
    // The check covers the full path with its suffixes, so a version without its bin folder, or a
    // stray file in the listing, drops out here.
    if (directory_at(d.path)) out.push_back(std::move(d.path));
  }
  return out;
}

// The order matters: find_cli takes the first hit, so a folder listed earlier wins over a later
// one.
std::vector<fs::path> cli_search_dirs(const fs::path& home) {
  std::vector<fs::path> dirs{
      join(home, {".local", "bin"}),
      join(home, {".claude", "local"}),
      join(home, {".npm-global", "bin"}),
      join(home, {".bun", "bin"}),
      join(home, {".volta", "bin"}),
      "/opt/homebrew/bin",
      "/usr/local/bin",
      "/Applications/ChatGPT.app/Contents/Resources",
      join(home, {"Applications", "ChatGPT.app", "Contents", "Resources"}),
      "/Applications/Codex.app/Contents/Resources",
      join(home, {"Applications", "Codex.app", "Contents", "Resources"}),
  };
  fs::path nvm = join(home, {".nvm"});
  // NVM_DIR replaces the default folder only when it names an existing folder; a stale value
  // leaves ~/.nvm in use.
  if (const char* nvm_dir = std::getenv("NVM_DIR"); nvm_dir && directory_at(nvm_dir)) nvm = nvm_dir;
  auto add = [&](std::vector<fs::path> more) { dirs.insert(dirs.end(), more.begin(), more.end()); };
  add(version_dirs(join(nvm, {"versions", "node"}), {"bin"}));
  add(version_dirs(join(home, {".local", "share", "fnm", "node-versions"}), {"installation", "bin"}));
  add(version_dirs(join(home, {"Library", "Application Support", "fnm", "node-versions"}), {"installation", "bin"}));
  add(version_dirs(join(home, {".local", "share", "vite-plus", "js_runtime", "node"}), {"bin"}));
  dirs.push_back(join(home, {".asdf", "shims"}));
  dirs.push_back(join(home, {".local", "share", "mise", "shims"}));
  dirs.push_back(join(home, {".nodenv", "shims"}));
  dirs.push_back(join(home, {"Library", "pnpm"}));
  dirs.push_back(join(home, {".yarn", "bin"}));
  return dirs;
}

std::optional<fs::path> find_cli(std::string_view name, std::string_view path_text, const fs::path& home) {
  auto extra = cli_search_dirs(home);
  for (auto entry : split(path_text, ':')) {
    // An empty PATH entry means the current folder to a shell. It is skipped, so the result does
    // not depend on where the app was started.
    if (entry.empty()) continue;
    fs::path candidate = fs::path(std::string(entry)) / std::string(name);
    if (regular_file_at(candidate)) return candidate;
  }
  for (const auto& dir : extra) {
    fs::path candidate = dir / std::string(name);
    if (regular_file_at(candidate)) return candidate;
  }
  return std::nullopt;
}

// Puts the program's folder in front of PATH, so that a child can find tools installed beside it.
// For /opt/x/bin/codex and "/usr/bin:/bin" the result is "/opt/x/bin:/usr/bin:/bin"; if PATH
// already has "/opt/x/bin/", it comes back unchanged.
std::string child_path_env(const fs::path& program, const std::string& path_text) {
  fs::path folder = program.parent_path();
  // A bare program name has no folder to add.
  if (folder.empty()) return path_text;
  auto wanted = components(folder.string());
  for (auto entry : split(path_text, ':')) {
    if (components(entry) == wanted) return path_text;
  }
  std::string text = folder.string();
  // PATH has no way to escape a colon, so such a folder would be read as two entries.
  if (text.find(':') != std::string::npos) return path_text;
  return text + ":" + path_text;
}

AgentsFound agents_found_blocking(const fs::path& home, bool fresh) {
  // A fresh request asks for a new probe of the login shell; otherwise login_shell_path supplies
  // the value. Either may give nothing, and then the app's own PATH is used.
  auto shell_path = fresh ? probe_login_shell_path() : login_shell_path();
  std::string path_text = shell_path ? *shell_path : app_path_text();
  auto claude = find_cli("claude", path_text, home);
  auto codex = find_cli("codex", path_text, home);
  std::string lines = "tasks: agents found: claude " + debug_path(claude) + ", codex " + debug_path(codex) +
                      " (PATH from " + (shell_path ? "your login shell" : "the app itself") + ", " +
                      std::to_string(split(path_text, ':').size()) + " folders)";
  // Only when an agent is missing does the text also list the places searched, which tells apart a
  // wrong PATH and a program that is not installed.
  if (!claude || !codex) {
    std::string dirs;
    for (const auto& d : cli_search_dirs(home)) {
      if (!dirs.empty()) dirs += ", ";
      dirs += utf8_lossy(d.string());
    }
    lines += "\ntasks: looked in PATH [" + path_text + "] and in " + dirs;
  }
  // Every window asks on focus; the log gets the answer only when it differs from the last
  // one, so it keeps what happened instead of the same two lines hundreds of times.
  static std::mutex last_mutex;  // guards last_logged
  static std::string last_logged;
  bool changed = false;
  {
    std::lock_guard lock(last_mutex);
    // The whole text is compared, so a changed PATH source or folder count is logged again even
    // when the same programs are found.
    changed = lines != last_logged;
    if (changed) last_logged = lines;
  }
  if (changed) {
    for (auto line : split(lines, '\n')) log_line(std::string(line));
  }
  AgentsFound found;
  if (claude) found.claude = utf8_lossy(claude->string());
  if (codex) found.codex = utf8_lossy(codex->string());
  return found;
}

// The command is built from fixed text alone; agent only selects which one, and an unknown name is
// an error.
std::expected<std::string, std::string> installer_line(std::string_view agent) {
  if (agent == "claude") {
    // The program is started by its full path, because the PATH of the terminal's shell may not
    // contain ~/.local/bin yet.
    return "echo 'Harborkit Voza: installing Claude Code. This takes a minute...'; curl -fsSL --proto '=https' " +
           std::string(kClaudeInstallScript) +
           " | bash && echo && echo 'Installed. Starting Claude Code so you can sign in. When you are signed in, "
           "close this window and go back to Harborkit Voza.' && ~/.local/bin/claude";
  }
  if (agent == "codex") {
    return "echo 'Harborkit Voza: installing Codex with npm. This takes a minute and npm shows nothing until it is "
           "done...'; npm install -g @openai/codex && echo && echo 'Installed. Starting Codex so you can sign in. "
           "When you are signed in, close this window and go back to Harborkit Voza.' && codex || echo 'Codex is "
           "installed with npm, which comes with Node.js: " +
           std::string(kNodeWebSite) + "'";
  }
  return std::unexpected("unknown agent " + std::string(agent));
}

// What runs is line, passed on unchanged; agent is used only for the log.
std::expected<void, std::string> install_agent_blocking(const std::string& line, const std::string& terminal_app,
                                                        const std::string& agent) {
  log_line("tasks: installing " + agent + " in " + terminal_app);
  return open_in_terminal(line, terminal_app);
}

}  // namespace hk
