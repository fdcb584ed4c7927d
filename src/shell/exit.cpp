#include "shell/exit.h"

#include <signal.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "config/config.h"
#include "core/descendants.h"
#include "core/files.h"
#include "core/log.h"
#include "core/process.h"
#include "core/runtime.h"
#include "core/store_saves.h"
#include "http/http_client.h"
#include "platform/host.h"
#include "programs/menu_runs.h"
#include "shell/dispatcher.h"
#include "sessions/sessions_watcher.h"
#include "tasks/task_store.h"

namespace hk {
namespace {

bool signallable(pid_t group) { return group > 1 && group != ::getpgrp(); }

bool group_alive(pid_t group) { return ::kill(-group, 0) == 0; }

std::atomic<bool> g_quitting{false};

ServiceSlot& quitter() {
  static auto* slot = new ServiceSlot("hk-quit");  // never destroyed: joined at exit
  return *slot;
}
// When the quit was asked, on the steady clock; zero until then.
std::atomic<std::chrono::steady_clock::rep> g_quit_asked{0};

}  // namespace

bool on_exit_requested(std::optional<int> code) { return code.has_value(); }

void quit_application(std::string_view cause, std::chrono::milliseconds calls) {
  if (g_quitting.exchange(true)) return;
  g_quit_asked.store(std::chrono::steady_clock::now().time_since_epoch().count());
  log_line(fmt::format("quitting on {}", cause));
  // From here on no run starts (a task whose turn comes in the seconds the calls are given
  // stays queued instead of being started only to be interrupted).
  lock_tasks()->quitting = true;
  close_calls();
  // The wait runs off the main thread, which keeps serving the calls that need it, and on a
  // thread of its own: a pool job would wait behind every call queued for the pool.
  auto wait_then_exit = [calls] {
    if (!wait_for_calls(calls)) {
      std::size_t answered = answer_calls_in_flight();
      if (answered > 0) log_line(fmt::format("quitting with {} calls still running; they were answered", answered));
    }
    post_main([] {
      if (has_host()) host().exit(0);
    });
  };
  // The thread stays until it is stopped (at the end of the quit, or by reset_quit_state), so
  // it is always joined, never left to end on its own.
  auto body = [wait_then_exit](ServiceLoop& self) {
    wait_then_exit();
    while (!self.stopping()) (void)self.wait_for(std::chrono::hours(1));
  };
  if (auto started = quitter().start(body); !started) {
    log_line("quitting: " + started.error());
    spawn_blocking(wait_then_exit);
  }
}

void reset_quit_state() {
  quitter().stop();
  g_quitting.store(false);
  open_calls();
  reopen_children();
  reopen_http_requests();
}

bool settle_calls(std::chrono::milliseconds limit) {
  close_calls();
  if (wait_for_calls(std::chrono::milliseconds(0))) return true;
  (void)answer_calls_in_flight();
  return wait_for_calls(limit);
}

GroupStop stop_process_groups(const std::vector<pid_t>& groups, std::chrono::milliseconds deadline,
                              std::chrono::milliseconds poll) {
  GroupStop stop;
  for (pid_t group : groups) {
    if (!signallable(group)) continue;
    ::kill(-group, SIGINT);  // a group that is gone already is no error
    stop.interrupted.push_back(group);
  }
  auto until = std::chrono::steady_clock::now() + deadline;
  while (std::chrono::steady_clock::now() < until) {
    bool any = false;
    for (pid_t group : stop.interrupted) {
      if (group_alive(group)) {
        any = true;
        break;
      }
    }
    if (!any) {
      stop.all_gone_early = true;
      break;
    }
    std::this_thread::sleep_for(poll);
  }
  for (pid_t group : stop.interrupted) {
    if (!group_alive(group)) continue;
    ::kill(-group, SIGTERM);
    stop.terminated.push_back(group);
  }
  return stop;
}

GroupStop stop_live_runs() {
  std::vector<pid_t> groups;
  {
    auto store = lock_tasks();
    store->quitting = true;
    for (const auto& task : store->tasks) {
      if (task.pid && signallable(static_cast<pid_t>(*task.pid))) groups.push_back(static_cast<pid_t>(*task.pid));
    }
  }
  if (groups.empty()) return {};
  log_line(fmt::format("tasks: stopping {} running tasks before quitting", groups.size()));
  return stop_process_groups(groups);
}

// Whatever the application still runs for a call or a run after the live runs had their
// chance gets SIGTERM, and SIGKILL after this long: nothing it started outlives it.
constexpr std::chrono::milliseconds kChildrenStop{2000};

void stop_children() {
  ChildrenStop children = stop_all_children(kChildrenStop);
  if (children.terminated > 0) {
    log_line(fmt::format("stopped {} programs still running for calls and runs ({} needed SIGKILL)",
                         children.terminated, children.killed));
  }
  // What the runs and calls left behind outside their groups (a dev server started with
  // setsid, a nohup job) came back to the application as it ended; it goes now too.
  DescendantsStop left = stop_descendants(kChildrenStop);
  if (left.terminated == 0 && left.killed == 0) return;
  log_line(fmt::format("stopped {} programs left behind by runs and calls ({} needed SIGKILL)", left.terminated,
                       left.killed));
}

GroupStop leave_application() {
  // No call body and no service waits on the network from here on.
  cancel_http_requests();
  (void)stop_menu_runs();
  GroupStop stop = stop_live_runs();
  stop_children();
  // Each store whose last save failed tries once more; the log says how it went.
  (void)retry_failed_saves();
  stop_config_watcher();
  // The watcher sends events through the host, which goes away once the loop has ended.
  stop_sessions_watcher();
  return stop;
}

QuitEnd finish_quit(std::chrono::milliseconds pool_limit) {
  QuitEnd end;
  // The watchers went with leave_application; what is left stops in the order it started
  // (newest first): the services of the features, the single-instance listener, and last the
  // quit-signal taker, so a second signal still ends a quit that hangs before this point.
  end.services = stop_services();
  end.busy_threads = drain_blocking_pool(pool_limit);
  auto asked = g_quit_asked.load();
  auto now = std::chrono::steady_clock::now();
  auto since = asked ? now - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(asked))
                     : std::chrono::steady_clock::duration::zero();
  end.took = std::chrono::duration_cast<std::chrono::milliseconds>(since);
  std::string busy = end.busy_threads > 0 ? fmt::format(", {} pool threads still busy", end.busy_threads) : "";
  log_line(fmt::format("quit finished in {} ms ({} services stopped{})", end.took.count(), end.services, busy));
  return end;
}

namespace {
std::mutex restart_mutex;  // guards the two below; taken only for a moment
std::optional<std::filesystem::path> restart_target;
std::vector<std::string> kept_arguments;
}  // namespace

void restart_into(const std::filesystem::path& binary) {
  {
    std::lock_guard lock(restart_mutex);
    restart_target = binary;
  }
  log_line(fmt::format("restarting into {}", binary.string()));
  if (has_host()) {
    host().post_main([] { quit_application("update"); });
  }
}

std::optional<std::filesystem::path> take_restart_target() {
  std::lock_guard lock(restart_mutex);
  return std::exchange(restart_target, std::nullopt);
}

void remember_arguments(int argc, char** argv) {
  std::lock_guard lock(restart_mutex);
  kept_arguments.assign(argv + std::min(argc, 1), argv + argc);
}

std::string exec_binary(const std::filesystem::path& binary) {
  std::vector<std::string> args;
  {
    std::lock_guard lock(restart_mutex);
    args = kept_arguments;
  }
  std::string path = binary.string();
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // Sockets and files of this run (some opened by libraries without close-on-exec) must not
  // leak into the new binary: every descriptor past the standard three closes at the exec.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(path.c_str(), argv.data());
  return errno_text(errno);
}

}  // namespace hk
