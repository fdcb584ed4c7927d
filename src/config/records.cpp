#include "config/records.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/process.h"

namespace hk {
namespace {

// The addresses of the two example links; settings of this build, not of the user.
constexpr const char* kMakerSite = "https://plumwick.com/";
constexpr const char* kCodexProject = "https://github.com/openai/codex";

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// The clipboard example copies with the clipboard tool of the session the user runs:
// wl-copy on Wayland (xclip or xsel through XWayland when it is missing), xclip or xsel on
// X11. With none installed the example names the one it needs when it runs.
std::string copy_date_command() {
  const char* path_value = std::getenv("PATH");
  std::string path = path_value ? path_value : "";
  const char* type = std::getenv("XDG_SESSION_TYPE");
  bool wayland = set("WAYLAND_DISPLAY") || (type && std::string_view(type) == "wayland");
  struct Tool {
    const char* program;
    const char* command;
  };
  constexpr Tool wl_copy{"wl-copy", "wl-copy"};
  constexpr Tool xclip{"xclip", "xclip -selection clipboard"};
  constexpr Tool xsel{"xsel", "xsel --clipboard --input"};
  std::vector<Tool> tools = wayland ? std::vector<Tool>{wl_copy, xclip, xsel} : std::vector<Tool>{xclip, xsel};
  for (const Tool& tool : tools) {
    if (find_in_path(tool.program, path)) return fmt::format("date | {}", tool.command);
  }
  const Tool& needed = wayland ? wl_copy : xclip;
  const char* package = wayland ? "wl-clipboard" : "xclip";
  return fmt::format(
      "command -v {0} >/dev/null 2>&1 || {{ echo 'Copying needs {0}, which is not installed: sudo apt install {1}' "
      ">&2; exit 127; }}; date | {2}",
      needed.program, package, needed.command);
}

TrayItem item(std::string type, std::string title) {
  TrayItem t;
  t.type = std::move(type);
  t.title = std::move(title);
  return t;
}

}  // namespace

std::optional<std::string> desktop_terminal(const std::string& path_value) {
  std::error_code ec;
  if (auto chooser = find_in_path("x-terminal-emulator", path_value)) {
    // Debian's alternatives link to the chosen terminal, sometimes through a ".wrapper"
    // script beside it; the name of the program is what the user knows.
    auto target = std::filesystem::canonical(*chooser, ec);
    if (!ec) {
      std::string name = target.filename().string();
      if (name.ends_with(".wrapper")) name.resize(name.size() - std::string_view(".wrapper").size());
      if (name != "x-terminal-emulator") {
        if (find_in_path(name, path_value)) return name;
        return target.string();
      }
    }
  }
  for (const char* name : {"gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
    if (find_in_path(name, path_value)) return std::string(name);
  }
  return std::nullopt;
}

AppConfig default_config() {
  AppConfig config;
  // A fresh menu names the terminal the desktop has, so what the application says ("Install
  // opens konsole") is what the user sees; configurations that say "Terminal" keep meaning the
  // system's choice.
  const char* path_value = std::getenv("PATH");
  if (auto terminal = desktop_terminal(path_value ? path_value : "")) config.terminal_app = *terminal;
  TrayItem site = item("url", "Plumwick");
  site.url = kMakerSite;
  TrayItem hello = item("command", "Say hello in Terminal");
  hello.command = "echo 'Hello from Harborkit Voza'";
  TrayItem date = item("script", "Copy today's date (silent)");
  date.command = copy_date_command();
  TrayItem codex = item("url", "Codex CLI on GitHub");
  codex.url = kCodexProject;
  TrayItem examples = item("menu", "Examples");
  examples.items = {hello, date, codex};
  config.items = {site, item("separator", ""), examples};
  return config;
}

std::uint64_t count_items(const std::vector<TrayItem>& items) {
  std::uint64_t n = 0;
  for (const auto& i : items) {
    if (i.type == "separator") continue;
    n += i.type == "menu" ? count_items(i.items) : 1;
  }
  return n;
}

}  // namespace hk
