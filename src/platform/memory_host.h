// memory_host.h: a host whose windows, tray and services live in memory.
//
// The browser host and the recording fake share it: windows are entries with visible,
// focused and minimised flags, the tray menu is kept as given, shortcuts are registered in a
// set, and every call is described in one line through record() ("show main", "emit main
// canvas://shown true"), which the fake keeps for tests and the browser host logs nowhere.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "platform/asset_scope.h"
#include "platform/host.h"

namespace hk {

class MemoryHost : public Host {
 public:
  MemoryHost();

  void set_handlers(HostHandlers handlers) override;
  const HostHandlers& handlers() const { return handlers_; }

  std::expected<void, std::string> create_window(const WindowSpec& definition) override;
  bool has_window(const std::string& label) override;
  bool show_window(const std::string& label) override;
  bool hide_window(const std::string& label) override;
  bool focus_window(const std::string& label) override;
  bool close_window(const std::string& label) override;
  bool maximize_window(const std::string& label) override;
  bool unminimize_window(const std::string& label) override;
  std::optional<bool> is_visible(const std::string& label) override;
  std::optional<bool> is_minimized(const std::string& label) override;
  std::optional<bool> is_focused(const std::string& label) override;
  std::optional<Rect> window_frame(const std::string& label) override;
  bool set_window_size(const std::string& label, double width, double height) override;
  bool set_window_position(const std::string& label, double x, double y) override;
  std::vector<MonitorInfo> monitors() override;
  std::optional<MonitorInfo> primary_monitor() override;
  std::optional<std::pair<double, double>> cursor_position() override;
  std::expected<void, std::string> set_activation_policy(ActivationPolicy policy) override;
  void round_corners(const std::string& label, double radius) override;
  bool focus_elsewhere() override;

  std::expected<void, std::string> set_tray_menu(const std::vector<MenuEntry>& menu) override;
  void set_tray_title(const std::string& title) override;
  void set_tray_tooltip(const std::string& tooltip) override;
  void set_window_notice(const std::string& label, const std::string& text) override;
  std::optional<Rect> tray_rect() override;

  std::expected<void, std::string> start_shortcuts() override;
  std::expected<void, ShortcutError> register_shortcut(const std::string& accelerator) override;
  void unregister_shortcut(const std::string& accelerator) override;

  std::expected<void, std::string> notify(const std::string& title, const std::string& body) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  std::expected<void, std::string> reveal_path(const std::filesystem::path& path) override;
  std::expected<void, std::string> copy_text(const std::string& text) override;
  std::optional<std::filesystem::path> pick_file(const std::string& title, const std::filesystem::path& start,
                                                 const std::string& filter_name,
                                                 const std::vector<std::string>& extensions) override;
  std::optional<std::filesystem::path> pick_folder(const std::string& title) override;
  void alert(const std::string& title, const std::string& text) override;
  bool confirm(const std::string& title, const std::string& text) override;

  bool autostart_enabled() override;
  std::expected<void, std::string> set_autostart(bool on) override;

  std::expected<void, std::string> secret_set(const std::string& service, const std::string& account,
                                              const std::string& secret) override;
  std::expected<std::optional<std::string>, std::string> secret_get(const std::string& service,
                                                                    const std::string& account) override;
  std::expected<void, std::string> secret_delete(const std::string& service, const std::string& account) override;

  void allow_asset(const std::filesystem::path& path) override;
  /// True when a page may load this file (an admitted file, or one below the notes folder).
  bool asset_allowed(const std::filesystem::path& path);
  AssetScope& asset_scope() { return assets_; }

  // State tests and the browser host script directly (any thread).
  struct WindowState {
    WindowSpec definition;
    bool visible = false, focused = false, minimized = false, maximized = false;
    Rect frame;
  };
  std::optional<WindowState> window(const std::string& label);
  /// Minimises or restores a window as the user would.
  void set_minimized(const std::string& label, bool minimized);
  void set_monitors(std::vector<MonitorInfo> monitors);
  void set_cursor(std::optional<std::pair<double, double>> at);
  void set_tray_position(std::optional<Rect> rect);
  /// What focus_elsewhere answers (another program's window has the focus).
  void set_focus_elsewhere(bool elsewhere);
  /// Accelerators whose registration fails; taken=true reads as held by another program.
  void refuse_shortcut(const std::string& accelerator, ShortcutError error);
  /// Lets an accelerator refused before register again (the other program let go of it).
  void accept_shortcut(const std::string& accelerator);
  std::set<std::string> registered_shortcuts();
  std::vector<MenuEntry> tray_menu();
  std::string tray_title();
  /// Scripted answers of the dialogs (consumed in order; none when empty).
  void push_dialog_answer(std::optional<std::filesystem::path> answer);
  void set_confirm_answer(bool yes);
  /// A failure for the named service call ("notify", "open_url", "set_activation_policy"…).
  void fail(const std::string& call, std::string error);

 protected:
  /// Describes one call; the default keeps nothing.
  virtual void record(const std::string& line);
  std::optional<std::string> failure(const std::string& call);

  std::recursive_mutex mutex_;  // guards every field below
  HostHandlers handlers_;
  std::map<std::string, WindowState> windows_;
  std::vector<MonitorInfo> monitors_;
  std::optional<std::pair<double, double>> cursor_;
  std::optional<Rect> tray_rect_;
  bool focus_elsewhere_ = false;
  std::vector<MenuEntry> menu_;
  std::string tray_title_, tray_tooltip_;
  std::set<std::string> shortcuts_;
  std::map<std::string, ShortcutError> refused_;
  std::deque<std::optional<std::filesystem::path>> dialog_answers_;
  bool confirm_answer_ = true;
  bool autostart_ = false;
  std::map<std::pair<std::string, std::string>, std::string> secrets_;
  AssetScope assets_;  // has its own lock
  std::map<std::string, std::string> failures_;
};

}  // namespace hk
