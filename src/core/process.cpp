/*
 * Starts child programs, moves bytes through their pipes, signals them and reaps them. run_process
 * shows the whole path: Child::start spawns and registers the child, read_child serves its pipes
 * until it ends or has to be stopped, and wait reaps it. ChildLines::ask instead keeps a child
 * running and trades one question for one line at a time. Tracked children are listed in a
 * registry under one mutex; stop_all_children uses that list to refuse further starts and end what
 * still runs, and reap takes a child off it before its process id can be reused.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "core/process_registry.h"
#include "core/text.h"

extern char** environ;

namespace hk {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// With the signal ignored, a write to a child that has closed its input fails with EPIPE; by
// default it would end the application.
void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

std::optional<fs::path> find_in_path(const std::string& name, const std::string& path_value) {
  // A name with a slash is answered without a check, so a missing file shows up when it is
  // started.
  if (name.find('/') != std::string::npos) return fs::path(name);
  for (auto dir : split(path_value, ':')) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(std::string(dir)) / name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

Children& child_registry() {
  static auto* c = new Children;  // never destroyed: a reaper may run while the process ends
  return *c;
}

namespace {

struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int fds[2];
    // O_CLOEXEC keeps these ends out of other children started meanwhile; a write end inherited by
    // one of them would hold back the end of file here. The dup2 actions in spawn give the child
    // copies without the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0], write = fds[1];
    return true;
  }
};

void close_fd(int& fd) {
  // The descriptor becomes -1 afterwards, so closing it twice cannot hit an unrelated file that
  // was given the same number.
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::vector<std::string> child_environment(const ProcessOptions& o) {
  std::map<std::string, std::string> env;
  std::vector<std::string> order;
  if (!o.clear_env) {
    for (char** e = environ; e && *e; ++e) {
      std::string entry(*e);
      auto eq = entry.find('=');
      if (eq == std::string::npos) continue;
      std::string name = entry.substr(0, eq);
      if (!env.contains(name)) order.push_back(name);
      env[name] = entry.substr(eq + 1);
    }
  }
  for (const auto& edit : o.env) {
    if (edit.value) {
      if (!env.contains(edit.name)) order.push_back(edit.name);
      env[edit.name] = *edit.value;
    } else {
      env.erase(edit.name);
    }
  }
  std::vector<std::string> out;
  for (const auto& name : order) {
    // Names that an edit erased are still in the order list and are skipped here.
    if (auto it = env.find(name); it != env.end()) out.push_back(name + "=" + it->second);
  }
  return out;
}

struct Spawned {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

std::expected<Spawned, SpawnError> spawn(const ProcessOptions& o, bool stdin_pipe) {
  if (o.argv.empty()) return std::unexpected(SpawnError{EINVAL, "No program was given."});
  auto envs = child_environment(o);
  std::string path_value = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& e : envs) {
    // The program is looked up in the PATH the child will get, edits included, not in the
    // application's own.
    if (e.starts_with("PATH=")) path_value = e.substr(5);
  }
  auto program = find_in_path(o.argv[0], path_value);
  if (!program) return std::unexpected(SpawnError{ENOENT, std::strerror(ENOENT)});

  Pipe in, out, err;
  if ((stdin_pipe && !in.open()) || !out.open() || !err.open()) {
    // Saved first, since the closes below may change errno.
    int e = errno;
    close_fd(in.read), close_fd(in.write), close_fd(out.read), close_fd(out.write), close_fd(err.read),
        close_fd(err.write);
    return std::unexpected(SpawnError{e, std::strerror(e)});
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_pipe) {
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  } else {
    // Without a pipe the child reads an immediate end of file instead of sharing the application's
    // standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Ignored signals and the signal mask both survive an exec. Without the reset the child would
  // inherit the SIGPIPE that ignore_sigpipe turned off, and any signals blocked in the starting
  // thread.
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (o.own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 asks for a new group numbered like the child's pid, which is why a kill of -pid
    // later reaches the child and the descendants that stayed in its group.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);

  std::vector<char*> argv;
  for (const auto& a : o.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // The child has its own copies now. While this process kept out.write or err.write open, reading
  // the other end would not come to an end of file.
  close_fd(in.read), close_fd(out.write), close_fd(err.write);
  if (rc != 0) {
    close_fd(in.write), close_fd(out.read), close_fd(err.read);
    return std::unexpected(SpawnError{rc, std::strerror(rc)});
  }
  return Spawned{pid, in.write, out.read, err.read};
}

bool has_exited(pid_t pid) {
  siginfo_t info{};
  info.si_pid = 0;
  // WNOWAIT leaves the child to be reaped later, and with WNOHANG si_pid stays 0 while it runs.
  // ECHILD means there is no such child to wait for, which counts as exited so that a reader does
  // not wait for it.
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

Children& children() { return child_registry(); }

void signal_tracked(const Tracked& t, int sig) {
  // kill gives small numbers a wide meaning: 0 is the caller's own group and -1 every process it
  // may signal, which is what negating pid 1 would give.
  if (t.pid <= 1) return;
  if (t.group && t.pid == ::getpgrp()) return;
  if (t.group) ::kill(-t.pid, sig);
  else ::kill(t.pid, sig);
}

// Adds a started child; false (and the child's group killed at once) once starts are closed.
bool track(pid_t pid, bool group) {
  Children& c = children();
  std::lock_guard lock(c.mutex);
  // Listed even when starts are closed, so stop_all_children can still wait until this child has
  // been reaped.
  c.live.push_back({pid, group});
  if (!c.closed) return true;
  signal_tracked(c.live.back(), SIGKILL);
  return false;
}

bool starts_closed() {
  Children& c = children();
  std::lock_guard lock(c.mutex);
  return c.closed;
}

int reap(pid_t pid, int& signal_out) {
  // The end is waited for without the lock; the reaping itself happens under it.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  int status = 0;
  Children& c = children();
  {
    // The pid stays taken until waitpid collects the child. Unlisting and collecting it in one
    // hold of the lock means stop_all_children, which signals under the same lock, cannot hit a
    // new process that was given the old number.
    std::lock_guard lock(c.mutex);
    std::erase_if(c.live, [&](const Tracked& t) { return t.pid == pid; });
    c.started.erase(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  c.changed.notify_all();
  signal_out = 0;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  signal_out = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return -1;
}

int ms_until(Clock::time_point when, Clock::time_point now) {
  // The cast drops fractions, so 1 is added to round up: with 2.4 ms left the answer is 3, and
  // poll does not wake before the time is reached. Times further back are clamped to 0.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count() + 1;
  return static_cast<int>(std::clamp<long long>(ms, 0, 1 << 30));
}

}  // namespace

ReadEnd read_child(Child& child, const ChildSinks& sinks, const ReadOptions& o) {
  ReadEnd end;
  // Standard input is written only when the caller gave the child a pipe for it.
  std::string_view pending = o.input;
  if (child.in_ >= 0) {
    ::fcntl(child.in_, F_SETFL, ::fcntl(child.in_, F_GETFL) | O_NONBLOCK);
    // With nothing to send, the pipe is closed at once, so a child that reads its input to the end
    // does not hang.
    if (pending.empty()) close_fd(child.in_);
  }
  // The program's end wakes the wait even while something it left behind holds the pipes.
  // Kernels without pidfd get a tick instead.
  int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid_, 0));
  // A stop request wakes the wait through an eventfd written by the requesting thread.
  int stop_fd = -1;
  std::optional<std::stop_callback<std::function<void()>>> on_stop;
  if (o.stop.stop_possible()) {
    stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd >= 0) {
      on_stop.emplace(o.stop, std::function<void()>([stop_fd] {
                        std::uint64_t one = 1;
                        (void)!::write(stop_fd, &one, sizeof one);
                      }));
    }
  }
  auto now = Clock::now();
  std::optional<Clock::time_point> deadline;
  if (o.limit) deadline = now + *o.limit;
  std::optional<Clock::time_point> tick_at;
  if (o.tick && o.on_tick) tick_at = now + *o.tick;
  std::optional<Clock::time_point> drain_until;  // set once the program has ended
  bool ending = false;                           // the limit or a stop request came
  std::size_t next_signal = 0;
  Clock::time_point signal_at = now;

  constexpr std::size_t kBuffer = 256 * 1024;
  auto buf = std::make_unique<char[]>(kBuffer);
  for (;;) {
    now = Clock::now();
    if (!drain_until && has_exited(child.pid_)) {
      // A descendant may keep the pipes open and go on writing after the program has ended;
      // drain_until bounds how long that output is still read.
      drain_until = now + o.drain;
      end.exited = true;
      close_fd(child.in_);
    }
    bool streams_open = child.out_ >= 0 || child.err_ >= 0;
    if (drain_until && (!streams_open || now >= *drain_until)) break;
    if (!drain_until) {
      bool stop_now = o.stop.stop_requested();
      if (!ending && (stop_now || (deadline && now >= *deadline))) {
        ending = true;
        (stop_now ? end.stopped : end.timed_out) = true;
        if (o.ladder.empty()) break;  // the program goes on; only the reading ends
        // The first signal is due at once and the others follow o.step apart: with a step of 2 s
        // and two signals in the ladder they go out at 0 s and 2 s, unless the program ends
        // sooner.
        signal_at = now;
      }
      if (ending && next_signal < o.ladder.size() && now >= signal_at) {
        int sig = o.ladder[next_signal];
        if (next_signal > 0 && o.on_escalate) o.on_escalate(sig);
        child.signal(sig);
        ++next_signal;
        signal_at = now + o.step;
      }
      if (tick_at && now >= *tick_at) {
        o.on_tick();
        // Counted from the end of the callback, so a slow on_tick is not followed by a burst of
        // overdue ticks.
        tick_at = Clock::now() + *o.tick;
      }
    }
    // After the end only what is already in the pipes is read: no waiting at all.
    int wait_ms = 0;
    if (!drain_until) {
      std::optional<Clock::time_point> next;
      auto sooner = [&](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
      if (ending && next_signal < o.ladder.size()) sooner(signal_at);
      if (!ending && deadline) sooner(*deadline);
      if (tick_at) sooner(*tick_at);
      // With nothing due, -1 leaves the waking to the descriptors. Without a pidfd the wait is cut
      // to 50 ms, so that has_exited is asked again.
      wait_ms = next ? ms_until(*next, now) : -1;
      if (exit_fd < 0 && (wait_ms < 0 || wait_ms > 50)) wait_ms = 50;
    }
    pollfd fds[5];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (child.out_ >= 0) out_i = n, fds[n++] = {child.out_, POLLIN, 0};
    if (child.err_ >= 0) err_i = n, fds[n++] = {child.err_, POLLIN, 0};
    if (child.in_ >= 0) in_i = n, fds[n++] = {child.in_, POLLOUT, 0};
    if (!drain_until && exit_fd >= 0) fds[n++] = {exit_fd, POLLIN, 0};
    // Nothing reads the eventfd, so it stays readable after a stop request; polling it further
    // while the ladder runs would make each poll return at once.
    if (!drain_until && !ending && stop_fd >= 0) fds[n++] = {stop_fd, POLLIN, 0};
    int rc = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (rc < 0 && errno != EINTR) break;
    if (rc == 0 && drain_until) break;  // the pipes hold nothing more
    if (rc <= 0) continue;
    auto take = [&](int index, int& fd, const std::function<void(std::string_view)>& sink) {
      // A hang-up or error must lead to the read too: its 0 or failure closes the descriptor,
      // which would otherwise wake each following poll at once.
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd, buf.get(), kBuffer);
      if (got > 0) {
        if (sink) sink(std::string_view(buf.get(), static_cast<std::size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fd);
      }
    };
    take(out_i, child.out_, sinks.out);
    take(err_i, child.err_, sinks.err);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(child.in_, pending.data(), pending.size());
      // The pipe may take only part of the input. The rest waits for the next POLLOUT, and the
      // close after the last byte tells the child that its input is complete.
      if (put > 0) pending.remove_prefix(static_cast<size_t>(put));
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) close_fd(child.in_);
    }
  }
  on_stop.reset();  // waits for a callback that is running, so the eventfd can go
  close_fd(exit_fd), close_fd(stop_fd);
  close_fd(child.in_), close_fd(child.out_), close_fd(child.err_);
  // Whatever the timed-out or stopped child left behind in its group goes with it.
  if (ending && end.exited) child.signal(SIGKILL);
  return end;
}

std::optional<std::string> ChildLines::ask(std::string_view question, std::chrono::milliseconds patience) {
  // After one failure no more questions are asked, since a late answer to the old question would
  // be taken for the answer to the new one.
  if (broken_ || child_.in_fd() < 0 || child_.out_fd() < 0) {
    broken_ = true;
    return std::nullopt;
  }
  while (!question.empty()) {
    ssize_t put = ::write(child_.in_fd(), question.data(), question.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      broken_ = true;
      return std::nullopt;
    }
    question.remove_prefix(static_cast<std::size_t>(put));
  }
  // The patience counts from the end of the writing and covers the whole answer, however many
  // reads it takes.
  const auto deadline = Clock::now() + patience;
  char buf[4096];
  std::size_t nl;
  while ((nl = pending_.find('\n')) == std::string::npos) {
    auto now = Clock::now();
    if (now >= deadline) {
      broken_ = true;
      return std::nullopt;
    }
    pollfd ready{child_.out_fd(), POLLIN, 0};
    int rc = ::poll(&ready, 1, ms_until(deadline, now));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) {
      broken_ = true;
      return std::nullopt;
    }
    if (rc == 0) continue;
    ssize_t got = ::read(child_.out_fd(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      broken_ = true;
      return std::nullopt;
    }
    pending_.append(buf, static_cast<std::size_t>(got));
  }
  std::string line = pending_.substr(0, nl);
  // Bytes behind the newline are kept for the next question: from "ok\nne" nl is 2, the answer is
  // "ok" and "ne" stays.
  pending_.erase(0, nl + 1);
  return line;
}

std::expected<ProcessResult, SpawnError> run_process(const ProcessOptions& o) {
  if (o.stop.stop_requested()) {
    ProcessResult stopped;
    stopped.code = -1;
    stopped.stopped = true;
    return stopped;  // nothing is started only to be stopped again
  }
  auto started = Child::start(o);
  if (!started) return std::unexpected(started.error());
  ProcessResult result;
  if (o.keep_out) result.out.reserve(*o.keep_out);
  ChildSinks sinks;
  sinks.out = [&](std::string_view bytes) {
    if (o.keep_out) {
      // With keep_out at 10 and 8 bytes held, room is 2, so a piece of 5 adds 2 and sets out_cut.
      // Later pieces are still read and dropped, so the child does not block on a full pipe.
      std::size_t room = *o.keep_out > result.out.size() ? *o.keep_out - result.out.size() : 0;
      if (bytes.size() > room) bytes = bytes.substr(0, room), result.out_cut = true;
    }
    result.out.append(bytes);
  };
  sinks.err = [&](std::string_view bytes) { result.err.append(bytes); };
  ReadOptions reading;
  reading.limit = o.limit;
  reading.stop = o.stop;
  reading.step = o.grace;
  if (o.input) reading.input = *o.input;
  ReadEnd end = read_child(*started, sinks, reading);
  result.timed_out = end.timed_out;
  result.stopped = end.stopped;
  // Has to come before the signal is asked for, because wait is what reaps the child and fills
  // signal_. The code is -1 when a signal ended the program.
  result.code = started->wait();
  result.signal = started->end_signal();
  return result;
}

std::expected<Child, SpawnError> Child::start(const ProcessOptions& o) {
  if (o.tracked && starts_closed()) return std::unexpected(SpawnError{ECANCELED, "the application is quitting"});
  Children& registry = children();
  {
    std::lock_guard lock(registry.mutex);
    // The child exists before its pid can be entered in started; this count shows that such a
    // start is under way.
    ++registry.starting;
  }
  auto spawned = spawn(o, o.input.has_value());
  {
    // Entered before the count drops, so the reaper of orphans never takes this child for one.
    std::lock_guard lock(registry.mutex);
    --registry.starting;
    if (spawned) {
      registry.started[spawned->pid] = Started{!o.tracked, false};
      if (!o.tracked && o.own_group) registry.user_groups.insert(spawned->pid);
    }
  }
  if (!spawned) return std::unexpected(spawned.error());
  Child c;
  c.pid_ = spawned->pid;
  c.group_ = o.own_group;
  c.in_ = spawned->in, c.out_ = spawned->out, c.err_ = spawned->err;
  // A start that raced the exit's stop is ended at once; the caller reads its end as usual.
  if (o.tracked) (void)track(c.pid_, c.group_);
  return c;
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this == &other) return *this;
  // The source is left with no pid, no descriptors and reaped_ set, so its destructor neither
  // closes the pipes nor waits for the child that moved away.
  pid_ = std::exchange(other.pid_, -1);
  group_ = other.group_;
  reaped_ = std::exchange(other.reaped_, true);
  status_ = other.status_;
  signal_ = other.signal_;
  in_ = std::exchange(other.in_, -1);
  out_ = std::exchange(other.out_, -1);
  err_ = std::exchange(other.err_, -1);
  return *this;
}

Child::~Child() {
  close_fd(in_), close_fd(out_), close_fd(err_);
  if (pid_ > 0 && !reaped_) {
    // Blocks until the program ends, when nobody has waited for it or let it go; the pipes are
    // closed first.
    int sig = 0;
    (void)reap(pid_, sig);
  }
}

void Child::close_in() { close_fd(in_); }

void Child::let_go() {
  close_fd(in_), close_fd(out_), close_fd(err_);
  if (pid_ > 0 && !reaped_) {
    Children& c = children();
    std::lock_guard lock(c.mutex);
    if (auto it = c.started.find(pid_); it != c.started.end()) it->second.let_go = true;
  }
  // Nothing was reaped here: the flag makes wait, signal and the destructor of this object leave
  // the process alone from now on.
  reaped_ = true;
}

bool Child::signal(int sig) {
  // Once the child is reaped its pid may belong to another process, so nothing is sent.
  if (pid_ <= 1 || reaped_) return false;
  if (group_ && pid_ == ::getpgrp()) return false;
  return (group_ ? ::kill(-pid_, sig) : ::kill(pid_, sig)) == 0;
}

bool Child::exited() { return reaped_ || (pid_ > 0 && has_exited(pid_)); }

int Child::wait() {
  if (!reaped_ && pid_ > 0) {
    status_ = reap(pid_, signal_);
    reaped_ = true;
  }
  return status_;
}

ChildrenStop stop_all_children(std::chrono::milliseconds deadline) {
  Children& c = children();
  ChildrenStop stop;
  {
    std::lock_guard lock(c.mutex);
    // Set in the same hold of the lock as the signals below. A child starting meanwhile is either
    // listed already and gets SIGTERM, or finds closed set in track and is killed there.
    c.closed = true;
    for (const auto& t : c.live) signal_tracked(t, SIGTERM);
    stop.terminated = static_cast<int>(c.live.size());
  }
  // Readers of children that are not ours to stop let go of them now.
  c.closing.request_stop();
  std::unique_lock lock(c.mutex);
  // The wait gives up the mutex, which reap needs to take children off the list; each reaping then
  // wakes this test again.
  if (c.changed.wait_for(lock, deadline, [&] { return c.live.empty(); })) return stop;
  for (const auto& t : c.live) signal_tracked(t, SIGKILL);
  stop.killed = static_cast<int>(c.live.size());
  // SIGKILL cannot be ignored; the wait is for the reapers, which are not ours to rush.
  c.changed.wait_for(lock, std::chrono::seconds(1), [&] { return c.live.empty(); });
  return stop;
}

int tracked_children() {
  Children& c = children();
  std::lock_guard lock(c.mutex);
  return static_cast<int>(c.live.size());
}

void reopen_children() {
  Children& c = children();
  std::lock_guard lock(c.mutex);
  c.closed = false;
  // A stop source cannot be reset, so a new one takes its place; tokens handed out before keep
  // reporting the stop.
  if (c.closing.stop_requested()) c.closing = std::stop_source();
}

std::stop_token children_closing() {
  Children& c = children();
  std::lock_guard lock(c.mutex);
  return c.closing.get_token();
}

}  // namespace hk
