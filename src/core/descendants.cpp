#include "core/descendants.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/files.h"
#include "core/process_registry.h"
#include "core/runtime.h"

namespace hk {
namespace {

using Clock = std::chrono::steady_clock;

// One line of /proc/<pid>/stat, as far as it is needed here.
struct ProcEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  char state = '?';
};

std::optional<ProcEntry> read_entry(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  // The name in parentheses may hold spaces and parentheses; the fields start after the last ')'.
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return std::nullopt;
  std::string_view rest(line);
  rest.remove_prefix(close + 2);
  ProcEntry entry;
  entry.pid = pid;
  entry.state = rest[0];
  auto number = [&rest](pid_t& into) {
    auto space = rest.find(' ');
    if (space == std::string_view::npos) return false;
    rest.remove_prefix(space + 1);
    return std::from_chars(rest.data(), rest.data() + rest.size(), into).ec == std::errc();
  };
  if (!number(entry.parent) || !number(entry.group)) return std::nullopt;
  return entry;
}

std::optional<pid_t> pid_named(const char* name) {
  pid_t pid = 0;
  std::string_view text(name);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::vector<ProcEntry> every_process() {
  std::vector<ProcEntry> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (dirent* item = ::readdir(dir)) {
    auto pid = pid_named(item->d_name);
    if (!pid) continue;
    if (auto entry = read_entry(*pid)) out.push_back(*entry);
  }
  ::closedir(dir);
  return out;
}

// This process's children: from each thread's list of children where the kernel keeps one,
// else from a walk over every process.
std::vector<pid_t> own_children() {
  std::vector<pid_t> out;
  bool listed = false;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (dirent* item = ::readdir(tasks)) {
      if (!pid_named(item->d_name)) continue;
      std::ifstream file(fmt::format("/proc/self/task/{}/children", item->d_name));
      if (!file) continue;
      listed = true;
      pid_t pid = 0;
      while (file >> pid) out.push_back(pid);
    }
    ::closedir(tasks);
  }
  if (listed) return out;
  const pid_t self = ::getpid();
  for (const auto& entry : every_process()) {
    if (entry.parent == self) out.push_back(entry.pid);
  }
  return out;
}

bool has_ended(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Ended children of another library that were left unreaped in the last round; guarded by
// the child registry's lock.
std::set<pid_t>& left_ended() {
  static auto* set = new std::set<pid_t>;
  return *set;
}

int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

bool send_signal(int pidfd, int sig) { return ::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0) == 0; }

// The strays found now, each held by a pidfd opened after it was found and checked again, so
// whatever is signalled through it is the process that was found.
struct Held {
  pid_t pid = 0;
  int fd = -1;
};

std::vector<Held> hold_strays() {
  std::vector<pid_t> found = stray_descendants();
  std::set<pid_t> chain(found.begin(), found.end());
  chain.insert(::getpid());
  std::vector<Held> held;
  for (pid_t pid : found) {
    int fd = open_pidfd(pid);
    if (fd < 0) continue;  // gone already
    // The pid may have been handed out again between the walk and the open: only a process
    // whose parent is still in the chain is the one that was found.
    auto again = read_entry(pid);
    if (!again || again->state == 'Z' || !chain.contains(again->parent)) {
      ::close(fd);
      continue;
    }
    held.push_back({pid, fd});
  }
  return held;
}

void release(std::vector<Held>& held) {
  for (auto& h : held) ::close(h.fd);
  held.clear();
}

// Waits until every held process has ended or the deadline passed; true when all ended.
bool wait_ended(const std::vector<Held>& held, Clock::time_point until) {
  std::vector<pollfd> fds;
  for (const auto& h : held) fds.push_back({h.fd, POLLIN, 0});
  for (;;) {
    bool all = true;
    for (auto& fd : fds) {
      if (fd.fd >= 0 && !(fd.revents & (POLLIN | POLLHUP | POLLERR))) all = false;
      else fd.fd = -1;  // ended: no longer waited on
    }
    if (all) return true;
    auto now = Clock::now();
    if (now >= until) return false;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
    if (::poll(fds.data(), static_cast<nfds_t>(fds.size()), static_cast<int>(std::min<long long>(ms, 1 << 30))) < 0 &&
        errno != EINTR)
      return false;
  }
}

}  // namespace

std::expected<void, std::string> adopt_orphans() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L) != 0) {
    return std::unexpected(
        fmt::format("Could not make Harborkit Voza the reaper of its orphaned programs: {}.", errno_text(errno)));
  }
  static auto* loop = new ServiceSlot("hk-reaper");  // never destroyed: joined at exit
  return loop->start(every(kOrphanRound, [] { (void)reap_orphans(); }));
}

// Whether some child has ended and waits to be reaped, asked without reaping it: one call
// where listing the children reads a file per thread.
bool a_child_ended() {
  siginfo_t info{};
  info.si_pid = 0;
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

int reap_orphans() {
  Children& registry = child_registry();
  // Most rounds find every child still running (or none at all): those end here, before any
  // list of children is read. With no child ended, a whole round would have emptied the
  // ended children of other libraries seen the round before too.
  if (!a_child_ended()) {
    std::lock_guard lock(registry.mutex);
    if (registry.starting == 0) left_ended().clear();
    return 0;
  }
  std::vector<pid_t> kids = own_children();
  std::lock_guard lock(registry.mutex);
  // A child of a start under way is not entered yet and must not be taken for an orphan.
  if (registry.starting > 0) return 0;
  const pid_t our_group = ::getpgrp();
  std::set<pid_t> ended_now;
  int reaped = 0;
  for (pid_t pid : kids) {
    auto known = registry.started.find(pid);
    if (known != registry.started.end() && !known->second.let_go) continue;  // its reader reaps it
    if (!has_ended(pid)) continue;
    if (known == registry.started.end()) {
      // A child another library started stays in our group, and that library reaps it; one it
      // left ended for a whole round is nobody's.
      auto entry = read_entry(pid);
      if (entry && entry->group == our_group && !left_ended().contains(pid)) {
        ended_now.insert(pid);
        continue;
      }
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      ++reaped;
      if (known != registry.started.end()) registry.started.erase(known);
    }
  }
  left_ended() = std::move(ended_now);
  return reaped;
}

std::vector<pid_t> stray_descendants() {
  const pid_t self = ::getpid();
  const pid_t our_group = ::getpgrp();
  std::map<pid_t, std::vector<ProcEntry>> by_parent;
  for (const auto& entry : every_process()) by_parent[entry.parent].push_back(entry);
  std::map<pid_t, Started> started;
  std::set<pid_t> user_groups;
  {
    Children& registry = child_registry();
    std::lock_guard lock(registry.mutex);
    started = registry.started;
    user_groups = registry.user_groups;
  }
  std::vector<pid_t> out;
  std::deque<pid_t> next{self};
  std::set<pid_t> visited{self};
  while (!next.empty()) {
    pid_t parent = next.front();
    next.pop_front();
    auto kids = by_parent.find(parent);
    if (kids == by_parent.end()) continue;
    for (const auto& kid : kids->second) {
      if (kid.state == 'Z' || kid.pid <= 1 || !visited.insert(kid.pid).second) continue;
      auto known = started.find(kid.pid);
      if (known != started.end() && known->second.users) continue;  // a program the user opened
      if (user_groups.contains(kid.group)) continue;                 // something it left behind
      // Another library's child (a launch through GLib) stays in our group and is its own.
      if (parent == self && known == started.end() && kid.group == our_group) continue;
      out.push_back(kid.pid);
      next.push_back(kid.pid);
    }
  }
  return out;
}

DescendantsStop stop_descendants(std::chrono::milliseconds grace) {
  DescendantsStop stop;
  std::vector<Held> held = hold_strays();
  for (const auto& h : held) {
    if (send_signal(h.fd, SIGTERM)) ++stop.terminated;
  }
  bool ended = wait_ended(held, Clock::now() + grace);
  release(held);
  // What is left gets SIGKILL, and so does whatever it started meanwhile; a few rounds catch a
  // parent that forks while it is being killed.
  for (int round = 0; round < 3 && !ended; ++round) {
    held = hold_strays();
    if (held.empty()) break;
    for (const auto& h : held) {
      if (send_signal(h.fd, SIGKILL)) ++stop.killed;
    }
    // SIGKILL cannot be ignored; the wait is only for the kernel to finish the job.
    (void)wait_ended(held, Clock::now() + std::chrono::seconds(1));
    release(held);
  }
  (void)reap_orphans();
  return stop;
}

}  // namespace hk
