#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/config_state.h"
#include "config/prepare.h"
#include "core/log.h"
#include "core/runtime.h"

namespace hk {
namespace {

// The watcher only watches: it compares times and posts reloads; the reload itself runs on
// the main thread like every other change of ConfigState.
struct Watcher {
  std::mutex mutex;  // guards stop and thread; never held with the ConfigState lock
  std::condition_variable wake;
  bool stop = false;
  std::thread thread;
};

// Never destroyed: an exit that skips stop_config_watcher must not end in std::terminate.
Watcher& watcher() {
  static auto* w = new Watcher;
  return *w;
}

}  // namespace

bool check_config_once() {
  auto& state = config_state();
  std::filesystem::path path;
  std::optional<FileTime> recorded;
  {
    std::lock_guard lock(state.mutex);
    path = state.path;
    recorded = state.mtime;
  }
  auto now = file_mtime(path);
  // A missing or unreadable file is waited out; its return shows as a changed time.
  if (!now) return false;
  if (recorded && *recorded == *now) return false;
  {
    std::lock_guard lock(state.mutex);
    state.mtime = now;
  }
  log_line("config.json changed on disk");
  post_main([] { (void)reload_config(); });
  return true;
}

void start_config_watcher(std::chrono::milliseconds every) {
  auto& w = watcher();
  std::lock_guard lock(w.mutex);
  if (w.thread.joinable()) return;
  w.stop = false;
  w.thread = std::thread([&w, every] {
    std::unique_lock guard(w.mutex);
    for (;;) {
      if (w.wake.wait_for(guard, every, [&w] { return w.stop; })) return;
      guard.unlock();
      check_config_once();
      guard.lock();
    }
  });
}

void stop_config_watcher() {
  auto& w = watcher();
  std::thread thread;
  {
    std::lock_guard lock(w.mutex);
    w.stop = true;
    thread = std::move(w.thread);
  }
  w.wake.notify_all();
  if (thread.joinable()) thread.join();
}

}  // namespace hk
