/*
 * Runs one menu item according to its type and returns success or an error text. run_action takes
 * the command or address out of the item, passes it to the terminal, to run_script or to
 * open_url_with, and logs the outcome. Each script holds a TrackedRun, whose stop source sits in a
 * shared registry. stop_menu_runs sets a flag that refuses new scripts, requests a stop through
 * those sources and waits on a condition variable that ending runs notify.
 */
#include "programs/menu_runs.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <stop_token>

#include <fmt/format.h>

#include "config/config_state.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "platform/host.h"
#include "programs/agents.h"
#include "programs/git_runner.h"
#include "programs/launch.h"
#include "programs/shell_path.h"
#include "programs/terminal.h"

namespace hk {

namespace {

// The first n characters of a text, with no ellipsis.
std::string first_chars(std::string_view text, std::size_t n) {
  // Cuts by code point, not by byte, so a multi-byte character is never split.
  auto cps = utf8_decode(text);
  std::string out;
  for (std::size_t i = 0; i < cps.size() && i < n; ++i) utf8_append(out, cps[i]);
  return out;
}

// The browser program for a browserName: the name as given, else the usual program name
// of that browser ("Google Chrome" → google-chrome, "Firefox" → firefox).
std::optional<std::string> browser_program(const std::string& name) {
  std::string path = app_path_text();
  if (find_in_path(name, path)) return name;
  std::string guess = to_lower(name);
  for (char& c : guess) {
    if (c == ' ') c = '-';
  }
  // An already lower-case name without spaces gives the same guess, and its look-up has just
  // failed, so it is not repeated.
  if (guess != name && find_in_path(guess, path)) return guess;
  return std::nullopt;
}

// The running script runs. `mutex` guards everything; it is never held while a script runs
// or while another lock is taken.
struct MenuRunRegistry {
  std::mutex mutex;
  std::condition_variable ended;
  // A list, because each TrackedRun keeps an iterator to its entry, which must stay valid while
  // other runs come and go.
  std::list<std::stop_source> running;
  // Set by stop_menu_runs and cleared only by resume_menu_runs.
  bool quitting = false;
};

MenuRunRegistry& menu_runs() {
  static auto* registry = new MenuRunRegistry;  // never destroyed: runs may end after main
  return *registry;
}

// One script run's entry in the registry, removed when the run ends.
class TrackedRun {
 public:
  // None once the application is quitting.
  static std::optional<TrackedRun> enter() {
    auto& r = menu_runs();
    // The flag is tested and the entry added under one lock, so a run is either refused or already
    // listed when stop_menu_runs goes through the list.
    std::lock_guard lock(r.mutex);
    if (r.quitting) return std::nullopt;
    r.running.emplace_front();
    return TrackedRun(r.running.begin());
  }
  // The moved-from object gives up ownership, so the entry is erased once, by the last holder.
  TrackedRun(TrackedRun&& other) noexcept : it_(other.it_), owns_(std::exchange(other.owns_, false)) {}
  TrackedRun(const TrackedRun&) = delete;
  ~TrackedRun() {
    if (!owns_) return;
    auto& r = menu_runs();
    {
      std::lock_guard lock(r.mutex);
      r.running.erase(it_);
    }
    r.ended.notify_all();
  }
  std::stop_token token() const { return it_->get_token(); }

 private:
  explicit TrackedRun(std::list<std::stop_source>::iterator it) : it_(it) {}
  std::list<std::stop_source>::iterator it_;
  bool owns_ = true;
};

}  // namespace

std::size_t stop_menu_runs(std::chrono::milliseconds wait) {
  auto& r = menu_runs();
  std::unique_lock lock(r.mutex);
  // Set before the empty check below, so new scripts are refused even when none was running.
  r.quitting = true;
  std::size_t stopped = r.running.size();
  if (stopped == 0) return 0;
  log_line(fmt::format("menu: stopping {} running scripts before quitting", stopped));
  // Each run signals its own group while its leader is unreaped, so no recycled pid is hit.
  for (auto& source : r.running) source.request_stop();
  // The wait releases the mutex, which ~TrackedRun needs to erase its entry. When the time runs
  // out, the function returns although entries may remain; the result is the count taken at the
  // start.
  r.ended.wait_for(lock, wait, [&r] { return r.running.empty(); });
  return stopped;
}

void resume_menu_runs() {
  auto& r = menu_runs();
  std::lock_guard lock(r.mutex);
  r.quitting = false;
}

std::expected<std::string, std::string> item_command(const TrayItem& item) {
  if (!item.command) return std::unexpected(std::string("missing command"));
  auto command = trim(*item.command);
  if (command.empty()) return std::unexpected(std::string("missing command"));
  return std::string(command);
}

std::expected<TrayItem, std::string> find_tray_item(const std::vector<std::size_t>& path) {
  if (path.empty() || !has_config_state()) return std::unexpected(std::string("menu item not found"));
  // Held until the return has copied the item, since both pointers below point into the
  // configuration.
  auto state = lock_config();
  const std::vector<TrayItem>* list = &state->config.items;
  const TrayItem* item = nullptr;
  for (std::size_t index : path) {
    // Each index picks from the list of the item before it: {2, 0} is the first child of the third
    // top-level item. An item without children has an empty list, so a path that goes on below it
    // fails here.
    if (index >= list->size()) return std::unexpected(std::string("menu item not found"));
    item = &(*list)[index];
    list = &item->items;
  }
  return *item;
}

std::string configured_terminal_app() {
  if (!has_config_state()) return "Terminal";
  auto state = lock_config();
  return state->config.terminal_app;
}

std::expected<void, std::string> run_script(const std::string& command) {
  // Has to live until run_process has returned: its destructor takes the entry out of the registry
  // and wakes stop_menu_runs.
  auto tracked = TrackedRun::enter();
  if (!tracked) return std::unexpected(std::string(kMenuRunQuittingText));
  ProcessOptions options;
  // The whole command is one argument, so the shell does the splitting and quoting.
  options.argv = {login_shell(), "-lc", command};
  if (auto path = login_shell_path()) options.env.push_back({"PATH", *path});
  options.stop = tracked->token();
  log_process(options, "script");
  auto result = run_process(options);
  if (!result) return std::unexpected(result.error().text);
  // Tested before the exit code, so a script ended by quitting reports that and not whatever it
  // left on standard error.
  if (result->stopped) return std::unexpected(std::string(kMenuRunQuittingText));
  if (result->code == 0) return {};
  return std::unexpected(first_chars(trim(utf8_lossy(result->err)), kScriptErrorChars));
}

std::expected<void, std::string> open_url_with(const std::string& url, const std::optional<std::string>& browser_name) {
  std::string browser = browser_name ? std::string(trim(*browser_name)) : "";
  // An absent or blank name and "inAppBrowser" all go to the host's default handling, before the
  // check for a leading "-".
  if (browser.empty() || browser == "inAppBrowser") return host().open_url(url);
  // The address is one argument of the browser; one that begins with "-" would read as an
  // option, so it is refused.
  if (url.starts_with("-")) return std::unexpected("The address " + url + " cannot be opened: it begins with \"-\".");
  auto program = browser_program(browser);
  if (!program) return std::unexpected("The browser " + browser + " was not found.");
  ProcessOptions options;
  options.argv = {*program, url};
  log_process(options, "browser");
  auto launched = launch_program(options);
  if (launched) return {};
  // Without a start there is only the spawn error to report; after one, the browser's standard
  // error is used, or a general sentence when it is empty.
  if (!launched.error().started) {
    return std::unexpected("Could not start " + *program + ": " + launched.error().spawn.text + ".");
  }
  if (launched.error().err_text.empty()) return std::unexpected(*program + " did not open " + url + ".");
  return std::unexpected(launched.error().err_text);
}

std::expected<void, std::string> run_action(const TrayItem& item, const std::string& terminal_app) {
  std::string label = log_value(trim(item.title));
  std::expected<void, std::string> result;
  if (item.type == "command") {
    auto command = item_command(item);
    // A missing command becomes the result itself, so it is logged below like a failed run.
    result = command ? open_in_terminal(*command, terminal_app) : std::unexpected(command.error());
  } else if (item.type == "script") {
    auto command = item_command(item);
    result = command ? run_script(*command) : std::unexpected(command.error());
  } else if (item.type == "url") {
    std::string url = item.url ? std::string(trim(*item.url)) : "";
    result = url.empty() ? std::unexpected(std::string("missing url")) : open_url_with(url, item.browser_name);
  } else {
    result = std::unexpected("unsupported item type " + item.type);
  }
  if (result) log_line("ran " + label + " (" + item.type + ")");
  else log_line(label + " failed: " + result.error());
  return result;
}

std::expected<void, std::string> run_action(const TrayItem& item) {
  return run_action(item, configured_terminal_app());
}

}  // namespace hk
