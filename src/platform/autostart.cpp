#include "platform/autostart.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "core/files.h"
#include "core/paths.h"

namespace hk {
namespace fs = std::filesystem;
namespace {

fs::path executable_path() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path("harborkit") : self;
}

fs::path xdg_home(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && fs::path(value).is_absolute()) return value;
  if (auto home = home_dir()) return *home / fallback;
  return {};
}

fs::path xdg_config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }

// The application's mark (the tray draws the same one): an orange rounded square with a harbour
// of two posts and a beam.
constexpr std::string_view kIconSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\" width=\"64\" height=\"64\">\n"
    "  <rect width=\"64\" height=\"64\" rx=\"14\" fill=\"#f97316\"/>\n"
    "  <g fill=\"#111827\">\n"
    "    <rect x=\"18\" y=\"15\" width=\"8\" height=\"34\"/>\n"
    "    <rect x=\"38\" y=\"15\" width=\"8\" height=\"34\"/>\n"
    "    <rect x=\"18\" y=\"28\" width=\"28\" height=\"8\"/>\n"
    "  </g>\n"
    "</svg>\n";

// The icon the entry names, written beside the user's other application icons. A session
// manager that cannot find it shows a generic icon, so a failed write leaves the line out
// rather than failing the switch.
fs::path write_icon() {
  fs::path icon = autostart_icon_path();
  std::error_code ec;
  if (icon.empty()) return {};
  fs::create_directories(icon.parent_path(), ec);
  if (ec || !write_file_atomic(icon, std::string(kIconSvg))) return {};
  return icon;
}

}  // namespace

fs::path autostart_file_path() {
  fs::path base = xdg_config_home();
  if (base.empty()) return {};
  return base / "autostart" / (std::string(kAppIdentifier) + ".desktop");
}

fs::path autostart_icon_path() {
  fs::path base = xdg_home("XDG_DATA_HOME", ".local/share");
  if (base.empty()) return {};
  return base / "icons" / "hicolor" / "scalable" / "apps" / (std::string(kAppIdentifier) + ".svg");
}

bool autostart_registered() {
  fs::path path = autostart_file_path();
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) return false;
  auto text = read_file(path);
  if (!text) return false;
  // A desktop entry marked hidden is switched off by the desktop's own settings panel.
  return text->find("\nHidden=true") == std::string::npos;
}

std::string desktop_exec_quote(std::string_view path) {
  bool plain = !path.empty();
  for (char c : path) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-' || c == '_' || c == '+')) {
      plain = false;
    }
  }
  if (plain) return std::string(path);
  // Inside double quotes a desktop entry needs ", `, $ and \ escaped; % is doubled because
  // it starts a field code anywhere in Exec.
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  out += '"';
  return out;
}

std::string autostart_entry(const fs::path& executable, const fs::path& icon) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Harborkit Voza\n"
      "Comment=Tray launcher and canvas for Claude Code and Codex runs\n"
      "Exec={}\n"
      "{}"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      desktop_exec_quote(executable.string()), icon.empty() ? std::string() : "Icon=" + icon.string() + "\n");
}

std::expected<void, std::string> write_autostart(bool on) {
  fs::path path = autostart_file_path();
  if (path.empty()) return std::unexpected("Launch at login needs a home folder, and none was found.");
  std::error_code ec;
  if (!on) {
    if (fs::path icon = autostart_icon_path(); !icon.empty()) fs::remove(icon, ec);
    if (fs::remove(path, ec) || !ec) return {};
    return std::unexpected(fmt::format("Could not turn off launch at login: {}.", ec.message()));
  }
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("Could not turn on launch at login: {}.", ec.message()));
  if (auto written = write_file_atomic(path, autostart_entry(executable_path(), write_icon())); !written) {
    return std::unexpected(fmt::format("Could not turn on launch at login: {}.", written.error()));
  }
  return {};
}

}  // namespace hk
