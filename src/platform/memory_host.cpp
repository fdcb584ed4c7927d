/*
 * Keeps a desktop host's state in maps, sets and a queue under one mutex, so callers can drive
 * windows, tray, shortcuts, dialogs and secrets without a real desktop. Calls that can return an
 * error string first ask failure() for a scripted error, and only then change state and describe
 * themselves through record(). Scripting methods such as fail(), refuse_shortcut() and
 * push_dialog_answer() set what later calls answer, so they must run before the call they
 * influence, and they record nothing. Launch at login is the exception to in-memory state, as it
 * goes through the autostart functions to disk.
 */
#include "platform/memory_host.h"

#include <fmt/format.h>

#include "platform/autostart.h"

namespace hk {

// One default monitor, so primary_monitor() has an answer before set_monitors() is called. The
// second rectangle leaves out the top 32 units and still ends at the bottom edge: 32 + 1048 =
// 1080.
MemoryHost::MemoryHost() { monitors_ = {MonitorInfo{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}, 1.0}}; }

// Does nothing here. An override must cope with both situations: many callers hold mutex_ while
// calling it, but others, such as notify() and alert(), do not. Because the mutex is recursive, an
// override can lock it again in either case.
void MemoryHost::record(const std::string&) {}

// Hands back a copy of the scripted error and leaves the entry in place, so the same call keeps
// failing every time. The lock is released on return, before the caller takes it again for its own
// work.
std::optional<std::string> MemoryHost::failure(const std::string& call) {
  std::lock_guard lock(mutex_);
  if (auto it = failures_.find(call); it != failures_.end()) return it->second;
  return std::nullopt;
}

// The name must match the string a method passes to failure() exactly, or it has no effect. A
// second error for the same name replaces the first.
void MemoryHost::fail(const std::string& call, std::string error) {
  std::lock_guard lock(mutex_);
  failures_[call] = std::move(error);
}

void MemoryHost::set_handlers(HostHandlers h) {
  std::lock_guard lock(mutex_);
  handlers_ = std::move(h);
}

// Reusing a label replaces the old entry completely, flags included. A new window starts at 0,0
// with the size from its definition, and is hidden, unfocused and neither minimised nor maximised
// until later calls change that.
std::expected<void, std::string> MemoryHost::create_window(const WindowSpec& definition) {
  if (auto err = failure("create_window")) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  WindowState state;
  state.definition = definition;
  state.frame = Rect{0, 0, definition.width, definition.height};
  windows_[definition.label] = state;
  record("create " + definition.label);
  return {};
}

bool MemoryHost::has_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

// Opens a method that needs an existing window: it locks, looks up the parameter named label, and
// returns ret when there is none. It declares lock, it and w in the method's own scope, so the
// lock lasts until the method returns and w stays valid meanwhile. Queries pass std::nullopt so
// that an unknown window differs from a flag that is false.
#define HK_WINDOW_OR(ret)                       \
  std::lock_guard lock(mutex_);                 \
  auto it = windows_.find(label);               \
  if (it == windows_.end()) return ret;         \
  WindowState& w = it->second;

bool MemoryHost::show_window(const std::string& label) {
  HK_WINDOW_OR(false)
  w.visible = true;
  record("show " + label);
  return true;
}

bool MemoryHost::hide_window(const std::string& label) {
  HK_WINDOW_OR(false)
  w.visible = false;
  // A hidden window cannot keep the focus. No other window receives it, so afterwards there may be
  // no focused window at all.
  w.focused = false;
  record("hide " + label);
  return true;
}

bool MemoryHost::focus_window(const std::string& label) {
  // Clearing every flag before setting this one keeps at most one window focused; in the reverse
  // order the loop would clear the target too. Visibility and the minimised flag are left alone.
  HK_WINDOW_OR(false)
  for (auto& [other, state] : windows_) state.focused = false;
  w.focused = true;
  record("focus " + label);
  return true;
}

bool MemoryHost::close_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  // erase() returns how many entries it removed, so 0 means the label was unknown and nothing is
  // recorded.
  if (!windows_.erase(label)) return false;
  record("close " + label);
  return true;
}

// Sets only the flag. The frame keeps its size, so a window of 800 by 600 still reports that from
// window_frame().
bool MemoryHost::maximize_window(const std::string& label) {
  HK_WINDOW_OR(false)
  w.maximized = true;
  record("maximize " + label);
  return true;
}

bool MemoryHost::unminimize_window(const std::string& label) {
  HK_WINDOW_OR(false)
  w.minimized = false;
  record("unminimize " + label);
  return true;
}

std::optional<bool> MemoryHost::is_visible(const std::string& label) {
  HK_WINDOW_OR(std::nullopt)
  return w.visible;
}

std::optional<bool> MemoryHost::is_minimized(const std::string& label) {
  HK_WINDOW_OR(std::nullopt)
  return w.minimized;
}

std::optional<bool> MemoryHost::is_focused(const std::string& label) {
  HK_WINDOW_OR(std::nullopt)
  return w.focused;
}

std::optional<Rect> MemoryHost::window_frame(const std::string& label) {
  HK_WINDOW_OR(std::nullopt)
  return w.frame;
}

// Stores the size as given, without clamping it to a monitor, and keeps the position.
bool MemoryHost::set_window_size(const std::string& label, double width, double height) {
  HK_WINDOW_OR(false)
  w.frame.width = width;
  w.frame.height = height;
  record(fmt::format("size {} {}x{}", label, width, height));
  return true;
}

bool MemoryHost::set_window_position(const std::string& label, double x, double y) {
  HK_WINDOW_OR(false)
  w.frame.x = x;
  w.frame.y = y;
  record(fmt::format("move {} {},{}", label, x, y));
  return true;
}

#undef HK_WINDOW_OR

std::vector<MonitorInfo> MemoryHost::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

// The first entry counts as primary, so the order given to set_monitors() matters.
std::optional<MonitorInfo> MemoryHost::primary_monitor() {
  std::lock_guard lock(mutex_);
  if (monitors_.empty()) return std::nullopt;
  return monitors_.front();
}

std::optional<std::pair<double, double>> MemoryHost::cursor_position() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

std::expected<void, std::string> MemoryHost::set_activation_policy(ActivationPolicy policy) {
  if (auto err = failure("set_activation_policy")) return std::unexpected(*err);
  // Any policy other than Regular is recorded as accessory.
  record(policy == ActivationPolicy::Regular ? "policy regular" : "policy accessory");
  return {};
}

void MemoryHost::round_corners(const std::string& label, double radius) {
  record(fmt::format("round {} {}", label, radius));
}

// Success changes and records nothing; register_shortcut() works whether or not this was called.
std::expected<void, std::string> MemoryHost::start_shortcuts() {
  if (auto err = failure("start_shortcuts")) return std::unexpected(*err);
  return {};
}

std::expected<void, std::string> MemoryHost::set_tray_menu(const std::vector<MenuEntry>& menu) {
  // A scripted failure returns before the assignment, so the previous menu survives.
  if (auto err = failure("set_tray_menu")) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  menu_ = menu;
  record("tray menu");
  return {};
}

void MemoryHost::set_tray_title(const std::string& title) {
  std::lock_guard lock(mutex_);
  tray_title_ = title;
  record("tray title " + title);
}

void MemoryHost::set_tray_tooltip(const std::string& tooltip) {
  std::lock_guard lock(mutex_);
  tray_tooltip_ = tooltip;
  record("tray tooltip " + tooltip);
}

// Only records the text; the label need not belong to an existing window.
void MemoryHost::set_window_notice(const std::string& label, const std::string& text) {
  std::lock_guard lock(mutex_);
  record("notice " + label + " " + text);
}

std::optional<Rect> MemoryHost::tray_rect() {
  std::lock_guard lock(mutex_);
  return tray_rect_;
}

// Refusals are checked first, and a refused accelerator never enters the set. Registering one
// twice succeeds and is recorded twice, though the set holds it once.
std::expected<void, ShortcutError> MemoryHost::register_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  if (auto it = refused_.find(accelerator); it != refused_.end()) {
    record("shortcut refused " + accelerator);
    return std::unexpected(it->second);
  }
  shortcuts_.insert(accelerator);
  record("shortcut " + accelerator);
  return {};
}

// An unknown accelerator is no error and is still recorded.
void MemoryHost::unregister_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  shortcuts_.erase(accelerator);
  record("unshortcut " + accelerator);
}

std::expected<void, std::string> MemoryHost::notify(const std::string& title, const std::string& body) {
  if (auto err = failure("notify")) return std::unexpected(*err);
  record("notify " + title + ": " + body);
  return {};
}

std::expected<void, std::string> MemoryHost::open_url(const std::string& url) {
  if (auto err = failure("open_url")) return std::unexpected(*err);
  record("open " + url);
  return {};
}

std::expected<void, std::string> MemoryHost::open_path(const std::filesystem::path& path) {
  if (auto err = failure("open_path")) return std::unexpected(*err);
  record("open " + path.string());
  return {};
}

std::expected<void, std::string> MemoryHost::reveal_path(const std::filesystem::path& path) {
  if (auto err = failure("reveal_path")) return std::unexpected(*err);
  record("reveal " + path.string());
  return {};
}

std::expected<void, std::string> MemoryHost::copy_text(const std::string& text) {
  if (auto err = failure("copy_text")) return std::unexpected(*err);
  record("copy " + text);
  return {};
}

// Shares one answer queue with pick_folder(), so answers must be pushed in the order the dialogs
// will open, whichever kind they are. A queued nullopt and an empty queue look the same to the
// caller: after pushing a path and then nullopt, the first dialog returns the path, and the second
// and third return nothing.
std::optional<std::filesystem::path> MemoryHost::pick_file(const std::string& title, const std::filesystem::path&,
                                                           const std::string&, const std::vector<std::string>&) {
  std::lock_guard lock(mutex_);
  record("pick file " + title);
  if (dialog_answers_.empty()) return std::nullopt;
  auto answer = dialog_answers_.front();
  dialog_answers_.pop_front();
  return answer;
}

std::optional<std::filesystem::path> MemoryHost::pick_folder(const std::string& title) {
  std::lock_guard lock(mutex_);
  record("pick folder " + title);
  if (dialog_answers_.empty()) return std::nullopt;
  auto answer = dialog_answers_.front();
  dialog_answers_.pop_front();
  return answer;
}

void MemoryHost::alert(const std::string& title, const std::string& text) { record("alert " + title + ": " + text); }

// The answer is not used up, unlike those of the file dialogs: it stays yes until
// set_confirm_answer() changes it.
bool MemoryHost::confirm(const std::string& title, const std::string& text) {
  std::lock_guard lock(mutex_);
  record("confirm " + title + ": " + text);
  return confirm_answer_;
}

// Launch at login is the same XDG autostart file for every host, so the memory hosts keep
// it on disk too (tests run with a private XDG_CONFIG_HOME).
bool MemoryHost::autostart_enabled() { return autostart_registered(); }

std::expected<void, std::string> MemoryHost::set_autostart(bool on) {
  if (auto err = failure("set_autostart")) return std::unexpected(*err);
  // The disk is written first, so a failed write leaves the flag and the record untouched.
  // autostart_enabled() asks the disk and not this flag.
  if (auto written = write_autostart(on); !written) return written;
  std::lock_guard lock(mutex_);
  autostart_ = on;
  record(on ? "autostart on" : "autostart off");
  return {};
}

std::expected<void, std::string> MemoryHost::secret_set(const std::string& service, const std::string& account,
                                                        const std::string& secret) {
  // All three secret methods share the failure name "secret", so one fail() call breaks them
  // together.
  if (auto err = failure("secret")) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  secrets_[{service, account}] = secret;
  record("secret set " + account);  // never the secret itself
  return {};
}

// Has three outcomes: an error for a scripted failure, a success holding nothing when no secret is
// stored, and a success holding the secret. Callers must check both layers.
std::expected<std::optional<std::string>, std::string> MemoryHost::secret_get(const std::string& service,
                                                                              const std::string& account) {
  if (auto err = failure("secret")) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  record("secret get " + account);
  auto it = secrets_.find({service, account});
  if (it == secrets_.end()) return std::optional<std::string>{};
  return std::optional<std::string>{it->second};
}

std::expected<void, std::string> MemoryHost::secret_delete(const std::string& service, const std::string& account) {
  if (auto err = failure("secret")) return std::unexpected(*err);
  std::lock_guard lock(mutex_);
  // Deleting a secret that does not exist also succeeds.
  secrets_.erase({service, account});
  record("secret delete " + account);
  return {};
}

void MemoryHost::allow_asset(const std::filesystem::path& path) { assets_.allow_file(path); }

// Only whether admit() yields a value counts; the value itself is dropped.
bool MemoryHost::asset_allowed(const std::filesystem::path& path) { return assets_.admit(path.string()).has_value(); }

// Returns a copy, so later calls do not alter what the caller holds.
std::optional<MemoryHost::WindowState> MemoryHost::window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

// Ignores an unknown label, and leaves focus and visibility as they were.
void MemoryHost::set_minimized(const std::string& label, bool minimized) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.minimized = minimized;
}

void MemoryHost::set_monitors(std::vector<MonitorInfo> m) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(m);
}

void MemoryHost::set_cursor(std::optional<std::pair<double, double>> at) {
  std::lock_guard lock(mutex_);
  cursor_ = at;
}

void MemoryHost::set_tray_position(std::optional<Rect> rect) {
  std::lock_guard lock(mutex_);
  tray_rect_ = rect;
}

void MemoryHost::set_focus_elsewhere(bool elsewhere) {
  std::lock_guard lock(mutex_);
  focus_elsewhere_ = elsewhere;
}

bool MemoryHost::focus_elsewhere() {
  std::lock_guard lock(mutex_);
  return focus_elsewhere_;
}

// Affects later registrations only; an accelerator already registered stays in the set.
void MemoryHost::refuse_shortcut(const std::string& accelerator, ShortcutError error) {
  std::lock_guard lock(mutex_);
  refused_[accelerator] = std::move(error);
}

void MemoryHost::accept_shortcut(const std::string& accelerator) {
  std::lock_guard lock(mutex_);
  refused_.erase(accelerator);
}

std::set<std::string> MemoryHost::registered_shortcuts() {
  std::lock_guard lock(mutex_);
  return shortcuts_;
}

std::vector<MenuEntry> MemoryHost::tray_menu() {
  std::lock_guard lock(mutex_);
  return menu_;
}

std::string MemoryHost::tray_title() {
  std::lock_guard lock(mutex_);
  return tray_title_;
}

// Pushing nullopt scripts a dialog that returns no path while keeping its place in the queue.
void MemoryHost::push_dialog_answer(std::optional<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  dialog_answers_.push_back(std::move(answer));
}

void MemoryHost::set_confirm_answer(bool yes) {
  std::lock_guard lock(mutex_);
  confirm_answer_ = yes;
}

}  // namespace hk
