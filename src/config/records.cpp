#include "config/records.h"

#include <cstdlib>

#include "core/process.h"

namespace hk {
namespace {

// The addresses of the two example links; settings of this build, not of the user.
constexpr const char* kMakerSite = "https://plumwick.com/";
constexpr const char* kCodexProject = "https://github.com/openai/codex";

// The clipboard example must work on the desktop the user has: xclip on X11 desktops,
// wl-copy on Wayland ones when xclip is not installed.
std::string clipboard_command() {
  const char* path = std::getenv("PATH");
  if (find_in_path("xclip", path ? path : "")) return "xclip -selection clipboard";
  return "wl-copy";
}

TrayItem item(std::string type, std::string title) {
  TrayItem t;
  t.type = std::move(type);
  t.title = std::move(title);
  return t;
}

}  // namespace

AppConfig default_config() {
  AppConfig config;
  TrayItem site = item("url", "Plumwick");
  site.url = kMakerSite;
  TrayItem hello = item("command", "Say hello in Terminal");
  hello.command = "echo 'Hello from Harborkit Voza'";
  TrayItem date = item("script", "Copy today's date (silent)");
  date.command = "date | " + clipboard_command();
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
