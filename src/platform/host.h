// host.h: the one seam between the core and the desktop.
//
// The core never touches GTK, WebKit, D-Bus or a browser directly: it calls a Host. The
// desktop host (gtk/) implements it with real windows, a tray item and global shortcuts; the
// browser host (browser/) serves the same interface on loopback with no display; the
// recording fake (testing/) scripts answers for unit tests. Every method is called on the
// main thread unless it says otherwise; window, tray, menu and shortcut events come back
// through HostHandlers on the main thread too. Window operations on a missing window fail
// quietly (false or nothing), as the window handlers never fail towards their caller.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace hk {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

/// One monitor: its whole area and its work area (without panels), in logical points.
struct MonitorInfo {
  Rect frame;
  Rect work;
  double scale = 1.0;
  bool operator==(const MonitorInfo&) const = default;
};

/// A window of the application context, created hidden.
struct WindowSpec {
  std::string label;
  std::string title;
  double width = 800, height = 600;
  double min_width = 0, min_height = 0;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool resizable = true;
  std::string url = "index.html";  // a path of the embedded interface, or an https address
};

/// One entry of the tray menu as the host shows it.
struct MenuEntry {
  enum class Kind { Item, Check, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;  // shown beside the text, e.g. "Super+Q"
  std::vector<MenuEntry> children;

  /// A plain entry, a tickable one and a line between groups.
  static MenuEntry item(std::string id, std::string text, bool enabled = true) {
    MenuEntry e;
    e.id = std::move(id);
    e.text = std::move(text);
    e.enabled = enabled;
    return e;
  }
  static MenuEntry check(std::string id, std::string text, bool checked) {
    MenuEntry e = item(std::move(id), std::move(text));
    e.kind = Kind::Check;
    e.checked = checked;
    return e;
  }
  static MenuEntry separator() {
    MenuEntry e;
    e.kind = Kind::Separator;
    return e;
  }
};

/// A menu-bar item of its own beside the application's tray icon (the meters' items).
struct StatusItemSpec {
  std::string id;
  std::string icon_png;  // PNG bytes, drawn in their own colours
  std::string title;     // the label beside the icon, where the desktop shows one
  std::string tooltip;
  std::vector<MenuEntry> menu;  // opens on a left click too; choices come back through on_menu
};

/// A pop-up a remote page asked for: where it wants to go.
struct PopupRequest {
  std::string url;
};
/// The window to open for a pop-up (label and title), or none to refuse it.
struct PopupWindow {
  std::string label;
  std::string title;
};

/// A window on a remote site (the Claude usage page, the sign-in page). It shares one
/// persistent web context with every other remote view, so cookies survive a restart. It
/// gets no bridge to our commands; its title reaches on_title only while its page is on
/// trusted_origin, so another site it navigates to can never speak for it.
struct RemoteViewSpec {
  std::string label;
  std::string title;
  std::string url;
  std::string user_agent;
  bool visible = false;
  double width = 480, height = 720;
  std::string start_script;    // runs at the start of every main-frame document
  std::string trusted_origin;  // scheme://host[:port]
  std::function<void(const std::string& url)> on_loaded;  // a main-frame load finished
  /// A main-frame load failed; network is true when the site could not be reached at all (no
  /// name, no connection, no answer in time) rather than refused or cut off.
  std::function<void(const std::string& url, bool network)> on_load_failed;
  /// When not empty, the page shown in place of a main-frame document that could not be
  /// loaded: our own text, loaded without any origin, so that it can never speak for the site.
  std::string offline_page;
  std::function<void(const std::string& title)> on_title;
  std::function<std::optional<PopupWindow>(const PopupRequest& request)> on_popup;  // none: refused
  std::function<void()> on_destroyed;
};

enum class ActivationPolicy { Regular, Accessory };

struct ShortcutError {
  bool taken = false;  // another program holds the combination
  std::string text;
};

enum class WindowEvent { Focused, Blurred, CloseRequested, Shown, Hidden, Moved, Resized, Destroyed };

/// What the core hears from the host, all on the main thread.
struct HostHandlers {
  std::function<void(const std::string& label, WindowEvent event)> on_window;
  std::function<void(double x, double y)> on_tray_click;  // left click at a screen point
  std::function<void(const std::string& id)> on_menu;
  std::function<void(const std::string& accelerator)> on_shortcut;
  std::function<void()> on_second_instance;
  /// Whether a tray shows the application's icon: told once the tray has answered after start
  /// (or a short while has passed), then at each change.
  std::function<void(bool shown)> on_tray_shown;
  std::function<void()> on_reopen;
  /// The system's network changed and a network is available.
  std::function<void()> on_network_available;
  /// A request to leave the event loop; code none when it follows the last window closing.
  /// Returns true to allow it.
  std::function<bool(std::optional<int> code)> on_exit_requested;
};

class Host {
 public:
  virtual ~Host() = default;

  virtual void set_handlers(HostHandlers handlers) = 0;
  /// Any thread: runs fn on the main thread.
  virtual void post_main(std::function<void()> fn) = 0;

  // Windows.
  [[nodiscard]] virtual std::expected<void, std::string> create_window(const WindowSpec& definition) = 0;
  virtual bool has_window(const std::string& label) = 0;
  virtual bool show_window(const std::string& label) = 0;
  virtual bool hide_window(const std::string& label) = 0;
  virtual bool focus_window(const std::string& label) = 0;
  virtual bool close_window(const std::string& label) = 0;
  virtual bool maximize_window(const std::string& label) = 0;
  virtual bool unminimize_window(const std::string& label) = 0;
  virtual std::optional<bool> is_visible(const std::string& label) = 0;
  virtual std::optional<bool> is_minimized(const std::string& label) = 0;
  virtual std::optional<bool> is_focused(const std::string& label) = 0;
  /// Outer frame in logical points.
  virtual std::optional<Rect> window_frame(const std::string& label) = 0;
  virtual bool set_window_size(const std::string& label, double width, double height) = 0;
  virtual bool set_window_position(const std::string& label, double x, double y) = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  virtual std::optional<std::pair<double, double>> cursor_position() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_activation_policy(ActivationPolicy policy) = 0;
  /// Rounds a panel window's corners (popover, launcher); a host that cannot does nothing.
  virtual void round_corners(const std::string& label, double radius) {
    (void)label;
    (void)radius;
  }

  // Events to pages. Any thread.
  virtual void emit_to(const std::string& label, const std::string& event, const Json& payload) = 0;
  virtual void emit_all(const std::string& event, const Json& payload) = 0;
  /// emit_to with the payload already written as compact JSON text (one valid value), for
  /// large payloads whose owner keeps them serialized; the page receives the same event. The
  /// default parses the text and calls emit_to.
  virtual void emit_json_to(const std::string& label, const std::string& event, const std::string& payload_json);

  // Tray item.
  [[nodiscard]] virtual std::expected<void, std::string> set_tray_menu(const std::vector<MenuEntry>& menu) = 0;
  virtual void set_tray_title(const std::string& title) = 0;
  virtual void set_tray_tooltip(const std::string& tooltip) = 0;
  /// Shows a line of text at the top of a window, above its page (an empty text removes it);
  /// a host without such a place does nothing.
  virtual void set_window_notice(const std::string& label, const std::string& text) {
    (void)label;
    (void)text;
  }
  /// Where the tray icon sits on screen, when the tray tells.
  virtual std::optional<Rect> tray_rect() = 0;
  /// True when the keyboard focus is in another program's ordinary window (not a panel, not
  /// ours): a tray click then cannot have been what took the focus from our windows. A host
  /// that cannot tell answers false.
  virtual bool focus_elsewhere() { return false; }

  // Extra menu-bar items (the meters). A host without a tray answers false or fails; one whose
  // tray has no host on the bus keeps the item, logs that once and shows nothing.
  virtual bool has_status_items() { return false; }
  [[nodiscard]] virtual std::expected<void, std::string> create_status_item(const StatusItemSpec& spec) {
    (void)spec;
    return std::unexpected(std::string("This host has no menu-bar items."));
  }
  virtual bool has_status_item(const std::string& id) {
    (void)id;
    return false;
  }
  virtual bool remove_status_item(const std::string& id) {
    (void)id;
    return false;
  }
  virtual bool set_status_item_title(const std::string& id, const std::string& title) {
    (void)id, (void)title;
    return false;
  }
  virtual bool set_status_item_tooltip(const std::string& id, const std::string& tooltip) {
    (void)id, (void)tooltip;
    return false;
  }
  [[nodiscard]] virtual std::expected<void, std::string> set_status_item_icon(const std::string& id,
                                                                              const std::string& icon_png) {
    (void)id, (void)icon_png;
    return std::unexpected(std::string("This host has no menu-bar items."));
  }
  [[nodiscard]] virtual std::expected<void, std::string> set_status_item_menu(const std::string& id,
                                                                              const std::vector<MenuEntry>& menu) {
    (void)id, (void)menu;
    return std::unexpected(std::string("This host has no menu-bar items."));
  }

  // Remote web views (the usage page and the sign-in window); only the desktop host has them.
  virtual bool has_web_views() { return false; }
  [[nodiscard]] virtual std::expected<void, std::string> create_remote_view(const RemoteViewSpec& spec) {
    (void)spec;
    return std::unexpected(std::string("This host has no web views."));
  }
  /// Runs a script in a remote view's page; false when there is no such view.
  virtual bool evaluate_script(const std::string& label, const std::string& script) {
    (void)label, (void)script;
    return false;
  }
  /// Shows a remote view and gives it the focus; false when there is no such view.
  virtual bool present_remote_view(const std::string& label) {
    (void)label;
    return false;
  }
  /// Asks a remote view to close as its close button would; false when there is none.
  virtual bool close_remote_view(const std::string& label) {
    (void)label;
    return false;
  }
  /// Destroys a remote view at once, without a close request; false when there is none.
  virtual bool destroy_remote_view(const std::string& label) {
    (void)label;
    return false;
  }

  // Global shortcuts.
  /// Starts the global-shortcut service; fails with the reason when the desktop has none.
  [[nodiscard]] virtual std::expected<void, std::string> start_shortcuts() { return {}; }
  [[nodiscard]] virtual std::expected<void, ShortcutError> register_shortcut(const std::string& accelerator) = 0;
  virtual void unregister_shortcut(const std::string& accelerator) = 0;

  // Desktop services.
  [[nodiscard]] virtual std::expected<void, std::string> notify(const std::string& title, const std::string& body) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> reveal_path(const std::filesystem::path& path) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> copy_text(const std::string& text) = 0;
  /// Blocking dialogs; any thread (the host posts to the main thread and waits).
  virtual std::optional<std::filesystem::path> pick_file(const std::string& title, const std::filesystem::path& start,
                                                         const std::string& filter_name,
                                                         const std::vector<std::string>& extensions) = 0;
  virtual std::optional<std::filesystem::path> pick_folder(const std::string& title) = 0;
  /// Whether the dialogs above can be shown at all; fails with the sentence saying why not
  /// (a host without a desktop), so a command never takes a dialog it could not show for a
  /// cancel.
  [[nodiscard]] virtual std::expected<void, std::string> dialogs_available() { return {}; }
  virtual void alert(const std::string& title, const std::string& text) = 0;
  virtual bool confirm(const std::string& title, const std::string& text) = 0;

  // Launch at login.
  virtual bool autostart_enabled() = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_autostart(bool on) = 0;

  // Secret store (any thread). get answers none when there is no such item.
  [[nodiscard]] virtual std::expected<void, std::string> secret_set(const std::string& service,
                                                                    const std::string& account,
                                                                    const std::string& secret) = 0;
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> secret_get(
      const std::string& service, const std::string& account) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> secret_delete(const std::string& service,
                                                                       const std::string& account) = 0;

  /// Lets pages load one local file (previews, note images) through the asset scheme.
  virtual void allow_asset(const std::filesystem::path& path) = 0;
  /// Leaves the event loop with this exit code.
  virtual void exit(int code) = 0;
};

/// The process-wide host, installed once at start before any window exists.
void set_host(Host* host);
/// The installed host; calling it before set_host is a programming error.
Host& host();
bool has_host();
/// Runs fn on the main thread through the installed host; drops it and answers false once the
/// quit has taken the host away, so a service still running then never reaches a missing host.
bool post_to_host(std::function<void()> fn);

}  // namespace hk
