#include "programs/terminal.h"

#include <cstdlib>

#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "programs/git_runner.h"
#include "programs/launch.h"

namespace hk {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultTerminals[] = {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"};

// Terminals that run the words after "--", after "-x", or the words themselves; every other
// one takes "-e" followed by the program and its arguments (the x-terminal-emulator contract,
// also kept by konsole, xterm, alacritty and most others).
constexpr const char* kDashDash[] = {"gnome-terminal", "mate-terminal", "ptyxis", "kgx", "tilix"};
constexpr const char* kDashX[] = {"xfce4-terminal", "terminator"};
constexpr const char* kDirect[] = {"kitty", "foot", "st"};

bool names_default(const std::string& app) {
  std::string lower = to_lower(std::string(trim(app)));
  return lower.empty() || lower == "terminal" || lower.find("iterm") != std::string::npos;
}

template <std::size_t N>
bool listed(const char* const (&names)[N], const std::string& name) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

}  // namespace

std::string terminal_script(const std::string& line) {
  // A line feed, not ";", ends the command: a line that ends in "&" or in a comment stays
  // valid and the interactive shell still starts.
  return line + "\nexec bash";
}

std::vector<std::string> terminal_argv(const std::string& program, const std::string& script) {
  std::string name = fs::path(program).filename().string();
  std::vector<std::string> argv{program};
  if (listed(kDashDash, name)) argv.push_back("--");
  else if (listed(kDashX, name)) argv.push_back("-x");
  else if (!listed(kDirect, name)) argv.push_back("-e");
  argv.insert(argv.end(), {"bash", "-lc", script});
  return argv;
}

std::optional<std::string> terminal_program(const std::string& terminal_app) {
  std::string path = app_path_text();
  if (!names_default(terminal_app)) {
    std::string name(trim(terminal_app));
    if (find_in_path(name, path)) return name;
  }
  for (const char* candidate : kDefaultTerminals) {
    if (find_in_path(candidate, path)) return std::string(candidate);
  }
  return std::nullopt;
}

std::expected<void, std::string> open_in_terminal(const std::string& line, const std::string& terminal_app) {
  auto program = terminal_program(terminal_app);
  if (!program) {
    return std::unexpected(std::string(
        "No terminal program was found. Install one (for example xterm) or name yours as terminalApp in "
        "config.json."));
  }
  // A terminal named in config.json that is not installed here (a macOS name such as Warp,
  // for one) gives way to the system's terminal, as every other name gets the same treatment.
  if (!names_default(terminal_app) && *program != trim(terminal_app)) {
    log_line("terminal: " + std::string(trim(terminal_app)) + " is not installed, using " + *program);
  }
  ProcessOptions options;
  options.argv = terminal_argv(*program, terminal_script(line));
  log_process(options, "terminal");
  auto launched = launch_program(options);
  if (launched) return {};
  if (!launched.error().started) {
    return std::unexpected("Could not start " + *program + ": " + launched.error().spawn.text + ".");
  }
  if (launched.error().err_text.empty()) return std::unexpected(*program + " did not open a window.");
  return std::unexpected(launched.error().err_text);
}

}  // namespace hk
