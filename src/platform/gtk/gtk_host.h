// gtk_host.h: the desktop host: GTK3 windows with WebKitGTK pages, tray item, shortcuts.
//
// Each window of the application context is a GTK window holding one web view that loads
// the embedded interface from app://localhost/ (local files the core admits come from
// asset://localhost/). Pages call commands through the bridge (bridge_rules.h); events reach
// them through script evaluation. The tray item is our own StatusNotifierItem (GtkStatusIcon
// where only an XEmbed tray exists), shortcuts are X11 key grabs on the root window, secrets
// live in the Secret Service, notifications go through libnotify. One copy runs per user:
// the GApplication's unique name on the session bus (a socket in the private runtime folder
// when no bus answers). Every GTK call happens on the main thread; calls from other threads
// are posted there.
#pragma once

#include <functional>
#include <memory>

#include "platform/desktop_host.h"

namespace hk {

class GtkHost : public DesktopHost {
 public:
  explicit GtkHost(InvokeFn invoke);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  /// Opens the display; false when it cannot be opened (then nothing else may be called).
  [[nodiscard]] static bool open_display();
  [[nodiscard]] Start claim_instance() override;
  int run(std::function<void()> ready) override;

  void evaluate_script(const std::string& label, const std::string& script,
                       std::function<void(std::expected<std::string, std::string>)> done) override;
  void save_snapshot(const std::string& label, const std::string& path,
                     std::function<void(std::expected<void, std::string>)> done) override;
  bool load_html(const std::string& label, const std::string& html, const std::string& base_url) override;
  std::string tray_kind() const override;
  std::string window_notice(const std::string& label) const override;

  void set_handlers(HostHandlers handlers) override;
  void post_main(std::function<void()> fn) override;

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

  void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  void emit_all(const std::string& event, const Json& payload) override;
  void emit_json_to(const std::string& label, const std::string& event, const std::string& payload_json) override;

  std::expected<void, std::string> set_tray_menu(const std::vector<MenuEntry>& menu) override;
  void set_tray_title(const std::string& title) override;
  void set_tray_tooltip(const std::string& tooltip) override;
  void set_window_notice(const std::string& label, const std::string& text) override;
  std::optional<Rect> tray_rect() override;
  bool focus_elsewhere() override;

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

  // The meters' menu-bar items (meter_items.cpp) and the remote web views (usage_views.cpp).
  bool has_status_items() override;
  std::expected<void, std::string> create_status_item(const StatusItemSpec& spec) override;
  bool has_status_item(const std::string& id) override;
  bool remove_status_item(const std::string& id) override;
  bool set_status_item_title(const std::string& id, const std::string& title) override;
  bool set_status_item_tooltip(const std::string& id, const std::string& tooltip) override;
  std::expected<void, std::string> set_status_item_icon(const std::string& id, const std::string& icon_png) override;
  std::expected<void, std::string> set_status_item_menu(const std::string& id,
                                                        const std::vector<MenuEntry>& menu) override;
  bool has_web_views() override;
  std::expected<void, std::string> create_remote_view(const RemoteViewSpec& spec) override;
  bool evaluate_script(const std::string& label, const std::string& script) override;
  bool present_remote_view(const std::string& label) override;
  bool close_remote_view(const std::string& label) override;
  bool destroy_remote_view(const std::string& label) override;
  void exit(int code) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace hk
