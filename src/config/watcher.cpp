#include <chrono>

#include "config/config_state.h"
#include "config/prepare.h"
#include "core/log.h"
#include "core/runtime.h"

namespace hk {
namespace {

// The watcher only watches: it compares times and posts reloads; the reload itself runs on
// the main thread like every other change of the configuration in use. Never destroyed: a loop may still
// be joined at exit.
ServiceSlot& watcher() {
  static auto* slot = new ServiceSlot("hk-config");
  return *slot;
}

}  // namespace

bool check_config_once() {
  std::filesystem::path path;
  std::optional<FileTime> recorded;
  {
    auto state = lock_config();
    path = state->path;
    recorded = state->mtime;
  }
  auto now = file_mtime(path);
  // A missing or unreadable file is waited out; its return shows as a changed time.
  if (!now) return false;
  if (recorded && *recorded == *now) return false;
  {
    auto state = lock_config();
    state->mtime = now;
  }
  log_line("config.json changed on disk");
  post_main([] { (void)reload_config(); });
  return true;
}

void start_config_watcher(std::chrono::milliseconds period) {
  if (auto started = watcher().start(every(period, [] { (void)check_config_once(); })); !started)
    log_line("config: " + started.error());
}

void stop_config_watcher() { watcher().stop(); }

}  // namespace hk
