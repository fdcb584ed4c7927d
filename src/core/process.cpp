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

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

#include "core/text.h"

extern char** environ;

namespace hk {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void ignore_sigpipe() { ::signal(SIGPIPE, SIG_IGN); }

std::optional<fs::path> find_in_path(const std::string& name, const std::string& path_value) {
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

namespace {

struct Pipe {
  int read = -1, write = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0], write = fds[1];
    return true;
  }
};

void close_fd(int& fd) {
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
    if (e.starts_with("PATH=")) path_value = e.substr(5);
  }
  auto program = find_in_path(o.argv[0], path_value);
  if (!program) return std::unexpected(SpawnError{ENOENT, std::strerror(ENOENT)});

  Pipe in, out, err;
  if ((stdin_pipe && !in.open()) || !out.open() || !err.open()) {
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
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);
  if (!o.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, o.cwd.c_str());

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (o.own_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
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
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

int reap(pid_t pid, int& signal_out) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  signal_out = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return -1;
}

}  // namespace

std::expected<ProcessResult, SpawnError> run_process(const ProcessOptions& o) {
  if (o.stop.stop_requested()) {
    ProcessResult stopped;
    stopped.code = -1;
    stopped.stopped = true;
    return stopped;  // nothing is started only to be stopped again
  }
  auto spawned = spawn(o, o.input.has_value());
  if (!spawned) return std::unexpected(spawned.error());
  Spawned s = *spawned;
  ProcessResult result;
  std::string_view pending = o.input ? std::string_view(*o.input) : std::string_view();
  if (s.in >= 0) {
    ::fcntl(s.in, F_SETFL, ::fcntl(s.in, F_GETFL) | O_NONBLOCK);
    if (pending.empty()) close_fd(s.in);
  }
  auto target = [&](int sig) {
    // The leader is unreaped here, so its pid (and group id) cannot have been recycled.
    if (o.own_group) ::kill(-s.pid, sig);
    else ::kill(s.pid, sig);
  };
  // The program's end wakes the wait even while something it left behind holds the pipes.
  // Kernels without pidfd get a tick instead.
  int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, s.pid, 0));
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
  std::optional<Clock::time_point> deadline;
  if (o.limit) deadline = Clock::now() + *o.limit;
  std::optional<Clock::time_point> kill_at;
  std::optional<Clock::time_point> drain_until;  // set once the program has ended
  bool ending = false;                           // the limit or a stop request signalled it

  if (o.keep_out) result.out.reserve(*o.keep_out);
  char buf[65536];
  for (;;) {
    auto now = Clock::now();
    if (!drain_until && has_exited(s.pid)) {
      drain_until = now + kDrainAfterExit;
      close_fd(s.in);
    }
    bool streams_open = s.out >= 0 || s.err >= 0;
    if (drain_until && (!streams_open || now >= *drain_until)) break;
    if (!drain_until) {
      bool stop_now = o.stop.stop_requested();
      if (!ending && (stop_now || (deadline && now >= *deadline))) {
        ending = true;
        (stop_now ? result.stopped : result.timed_out) = true;
        target(SIGTERM);
        kill_at = now + o.grace;
      }
      if (kill_at && now >= *kill_at) {
        target(SIGKILL);
        kill_at.reset();
      }
    }
    // After the end only what is already in the pipes is read: no waiting at all.
    int wait_ms = drain_until ? 0 : -1;
    if (!drain_until) {
      auto next = kill_at ? kill_at : (ending ? std::nullopt : deadline);
      if (next) wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(*next - now).count() + 1);
      if (exit_fd < 0 && (wait_ms < 0 || wait_ms > 50)) wait_ms = 50;
    }
    pollfd fds[5];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (s.out >= 0) out_i = n, fds[n++] = {s.out, POLLIN, 0};
    if (s.err >= 0) err_i = n, fds[n++] = {s.err, POLLIN, 0};
    if (s.in >= 0) in_i = n, fds[n++] = {s.in, POLLOUT, 0};
    if (!drain_until && exit_fd >= 0) fds[n++] = {exit_fd, POLLIN, 0};
    if (!drain_until && !ending && stop_fd >= 0) fds[n++] = {stop_fd, POLLIN, 0};
    int rc = ::poll(fds, static_cast<nfds_t>(n), wait_ms);
    if (rc < 0 && errno != EINTR) break;
    if (rc == 0 && drain_until) break;  // the pipes hold nothing more
    if (rc <= 0) continue;
    auto drain = [&](int index, int& fd, std::string& into, std::optional<std::size_t> keep) {
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        auto take = static_cast<std::size_t>(got);
        if (keep) {
          std::size_t room = *keep > into.size() ? *keep - into.size() : 0;
          if (take > room) take = room, result.out_cut = true;
        }
        into.append(buf, take);
      } else if (got == 0 || errno != EINTR) {
        close_fd(fd);
      }
    };
    drain(out_i, s.out, result.out, o.keep_out);
    drain(err_i, s.err, result.err, std::nullopt);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(s.in, pending.data(), pending.size());
      if (put > 0) pending.remove_prefix(static_cast<size_t>(put));
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) close_fd(s.in);
    }
  }
  on_stop.reset();  // waits for a callback that is running, so the eventfd can go
  close_fd(s.in), close_fd(s.out), close_fd(s.err), close_fd(exit_fd), close_fd(stop_fd);
  // Whatever the timed-out or stopped child left behind in its group goes with it.
  if (ending) target(SIGKILL);
  result.code = reap(s.pid, result.signal);
  return result;
}

std::expected<Child, SpawnError> Child::start(const ProcessOptions& o) {
  auto spawned = spawn(o, o.input.has_value());
  if (!spawned) return std::unexpected(spawned.error());
  Child c;
  c.pid_ = spawned->pid;
  c.group_ = o.own_group;
  c.in_ = spawned->in, c.out_ = spawned->out, c.err_ = spawned->err;
  return c;
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
  if (this == &other) return *this;
  pid_ = std::exchange(other.pid_, -1);
  group_ = other.group_;
  reaped_ = std::exchange(other.reaped_, true);
  status_ = other.status_;
  in_ = std::exchange(other.in_, -1);
  out_ = std::exchange(other.out_, -1);
  err_ = std::exchange(other.err_, -1);
  return *this;
}

Child::~Child() {
  close_fd(in_), close_fd(out_), close_fd(err_);
  if (pid_ > 0 && !reaped_) {
    int sig = 0;
    (void)reap(pid_, sig);
  }
}

void Child::close_in() { close_fd(in_); }

bool Child::signal(int sig) {
  if (pid_ <= 1 || reaped_) return false;
  return (group_ ? ::kill(-pid_, sig) : ::kill(pid_, sig)) == 0;
}

bool Child::exited() { return reaped_ || (pid_ > 0 && has_exited(pid_)); }

int Child::wait() {
  if (!reaped_ && pid_ > 0) {
    int sig = 0;
    status_ = reap(pid_, sig);
    reaped_ = true;
  }
  return status_;
}

}  // namespace hk
