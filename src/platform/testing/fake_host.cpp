/*
 * Stands in for a real host by writing down what it is asked to do and keeping status items and
 * remote views in maps. Calls that change something take mutex_, which comes from the base class,
 * and many add a line to calls_, so a test can check their order. Callbacks of posted work and of
 * views run after the lock is released, so they may call the host again. The status item and web
 * view switches must be turned on before anything can be created.
 */
#include "platform/testing/fake_host.h"

namespace hk::testing {

void FakeHost::set_run_posted_inline(bool inline_posts) {
  std::lock_guard lock(mutex_);
  inline_posts_ = inline_posts;
}

// Whether the work runs here or waits is decided under the lock, but it runs outside it, on the
// caller's thread.
void FakeHost::post_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (!inline_posts_) {
      posted_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

int FakeHost::run_posted() {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard lock(mutex_);
    // Taking the whole list first means that work posted by a running job waits for the next call.
    // With two jobs waiting, the first of which posts a third, this returns 2 and the third stays
    // in posted_.
    jobs.swap(posted_);
  }
  for (auto& job : jobs) job();
  return static_cast<int>(jobs.size());
}

void FakeHost::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  std::lock_guard lock(mutex_);
  // Each event is kept twice: with its full payload for emitted(), and as a line that shows its
  // place among the other calls.
  emitted_.push_back({label, event, payload});
  calls_.push_back("emit " + label + " " + event + " " + to_compact(payload));
}

void FakeHost::emit_all(const std::string& event, const Json& payload) { emit_to("*", event, payload); }

void FakeHost::exit(int code) {
  std::lock_guard lock(mutex_);
  // Only notes the code and returns, so the test goes on running; a second exit replaces the first
  // code.
  exit_code_ = code;
  calls_.push_back("exit " + std::to_string(code));
}

void FakeHost::record(const std::string& line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(line);
}

std::vector<std::string> FakeHost::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<FakeHost::Emitted> FakeHost::emitted() {
  std::lock_guard lock(mutex_);
  return emitted_;
}

// Forgets the recorded lines and events only. Items, views, waiting work, the exit code and the
// switches stay as they are.
void FakeHost::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  emitted_.clear();
}

std::optional<int> FakeHost::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

void FakeHost::set_status_items(bool on) {
  std::lock_guard lock(mutex_);
  status_items_on_ = on;
}

void FakeHost::set_web_views(bool on) {
  std::lock_guard lock(mutex_);
  web_views_on_ = on;
}

bool FakeHost::has_status_items() {
  std::lock_guard lock(mutex_);
  return status_items_on_;
}

std::expected<void, std::string> FakeHost::create_status_item(const StatusItemSpec& spec) {
  std::lock_guard lock(mutex_);
  calls_.push_back("status item create " + spec.id);
  // The attempt is already recorded at this point, so a refused creation shows in calls() too. The
  // switch is checked before a scripted failure.
  if (!status_items_on_) return std::unexpected(std::string("This host has no menu-bar items."));
  if (auto error = failure("create_status_item")) return std::unexpected(*error);
  // An id used again replaces the earlier item.
  status_items_[spec.id] = spec;
  return {};
}

bool FakeHost::has_status_item(const std::string& id) {
  std::lock_guard lock(mutex_);
  return status_items_.contains(id);
}

bool FakeHost::remove_status_item(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Removing an unknown id leaves no line in the record.
  if (!status_items_.erase(id)) return false;
  calls_.push_back("status item remove " + id);
  return true;
}

bool FakeHost::set_status_item_title(const std::string& id, const std::string& title) {
  std::lock_guard lock(mutex_);
  auto it = status_items_.find(id);
  if (it == status_items_.end()) return false;
  // Title and tooltip changes are not recorded as calls; a test sees them through status_item().
  it->second.title = title;
  return true;
}

bool FakeHost::set_status_item_tooltip(const std::string& id, const std::string& tooltip) {
  std::lock_guard lock(mutex_);
  auto it = status_items_.find(id);
  if (it == status_items_.end()) return false;
  it->second.tooltip = tooltip;
  return true;
}

std::expected<void, std::string> FakeHost::set_status_item_icon(const std::string& id, const std::string& icon_png) {
  std::lock_guard lock(mutex_);
  auto it = status_items_.find(id);
  if (it == status_items_.end()) return std::unexpected(std::string("no such item"));
  if (auto error = failure("set_status_item_icon")) return std::unexpected(*error);
  it->second.icon_png = icon_png;
  // Unlike a creation, an icon or menu change is recorded only once it has succeeded.
  calls_.push_back("status item icon " + id);
  return {};
}

std::expected<void, std::string> FakeHost::set_status_item_menu(const std::string& id,
                                                                const std::vector<MenuEntry>& menu) {
  std::lock_guard lock(mutex_);
  auto it = status_items_.find(id);
  if (it == status_items_.end()) return std::unexpected(std::string("no such item"));
  if (auto error = failure("set_status_item_menu")) return std::unexpected(*error);
  it->second.menu = menu;
  calls_.push_back("status item menu " + id);
  return {};
}

bool FakeHost::has_web_views() {
  std::lock_guard lock(mutex_);
  return web_views_on_;
}

std::expected<void, std::string> FakeHost::create_remote_view(const RemoteViewSpec& spec) {
  std::lock_guard lock(mutex_);
  calls_.push_back("remote view create " + spec.label + " " + spec.url);
  if (!web_views_on_) return std::unexpected(std::string("This host has no web views."));
  if (auto error = failure("create_remote_view")) return std::unexpected(*error);
  remote_views_[spec.label] = spec;
  return {};
}

bool FakeHost::evaluate_script(const std::string& label, const std::string& script) {
  std::lock_guard lock(mutex_);
  if (!remote_views_.contains(label)) return false;
  // The line holds the size of the script in bytes, not its text.
  calls_.push_back("remote view script " + label + " " + std::to_string(script.size()));
  return true;
}

bool FakeHost::present_remote_view(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (!remote_views_.contains(label)) return false;
  calls_.push_back("remote view present " + label);
  return true;
}

// Closing and destroying are the same here, so both are recorded as "remote view destroy".
bool FakeHost::close_remote_view(const std::string& label) { return destroy_remote_view(label); }

bool FakeHost::destroy_remote_view(const std::string& label) {
  std::function<void()> destroyed;
  {
    std::lock_guard lock(mutex_);
    auto it = remote_views_.find(label);
    if (it == remote_views_.end()) return false;
    // The callback is copied out because erasing the entry destroys it. By the time it runs the
    // view is gone, so destroying the same label from inside it returns false.
    destroyed = it->second.on_destroyed;
    remote_views_.erase(it);
    calls_.push_back("remote view destroy " + label);
  }
  if (destroyed) destroyed();
  return true;
}

std::optional<StatusItemSpec> FakeHost::status_item(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = status_items_.find(id);
  if (it == status_items_.end()) return std::nullopt;
  return it->second;
}

std::optional<RemoteViewSpec> FakeHost::remote_view(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = remote_views_.find(label);
  if (it == remote_views_.end()) return std::nullopt;
  return it->second;
}

bool FakeHost::play_loaded(const std::string& label, const std::string& url) {
  // Works on a copy of the view, so the page callback may destroy the view while it runs. The
  // result is true even when no callback is set.
  auto view = remote_view(label);
  if (!view) return false;
  if (view->on_loaded) view->on_loaded(url);
  return true;
}

bool FakeHost::play_title(const std::string& label, const std::string& title) {
  auto view = remote_view(label);
  if (!view) return false;
  if (view->on_title) view->on_title(title);
  return true;
}

}  // namespace hk::testing
