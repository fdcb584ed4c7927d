#include "tasks/run_lines.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "tasks/run_registry.h"

namespace hk {
namespace {
using Clock = std::chrono::steady_clock;

// While the output keeps flowing, whether the agent has ended is looked at every so many reads.
constexpr int kReadsBetweenExitChecks = 32;

}  // namespace

int read_pipe(int fd, std::string& into) {
  ssize_t got = 0;
  // The bytes are read straight into the string, without filling it first.
  into.resize_and_overwrite(kReadChunk, [&](char* data, std::size_t size) {
    got = ::read(fd, data, size);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
  });
  if (got < 0) return errno == EAGAIN || errno == EINTR ? -1 : -2;
  return got == 0 ? 0 : static_cast<int>(got);
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

void drain_output(int fd, Child& child, Drained& drained) {
  set_nonblocking(fd);
  int exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, child.pid(), 0));
  std::optional<Clock::time_point> drain_until;
  const auto drain = run_timings().drain_after_exit;
  int reads = 0;
  for (;;) {
    std::string chunk;
    {
      // A buffer the reader is done with is used again: fresh memory for every read costs a
      // page fault per page, more than the read itself.
      std::lock_guard lock(drained.mutex);
      if (!drained.spare.empty()) {
        chunk = std::move(drained.spare.back());
        drained.spare.pop_back();
      }
    }
    int got = read_pipe(fd, chunk);
    if (got == 0 || got == -2) break;
    if (got > 0) {
      {
        std::unique_lock lock(drained.mutex);
        drained.changed.wait(lock, [&] { return drained.bytes < kMaxWaitingBytes; });
        drained.bytes += chunk.size();
        drained.chunks.push_back(std::move(chunk));
      }
      drained.changed.notify_all();
      // Something the agent left behind may keep writing; the agent's own end still counts.
      if (!drain_until && ++reads % kReadsBetweenExitChecks == 0 && child.exited()) {
        drain_until = Clock::now() + drain;
      }
      if (drain_until && Clock::now() >= *drain_until) break;
      continue;
    }
    // Nothing to read now. Once the agent has ended, its output is all in the pipe, so an
    // empty pipe means it has all been read, whoever else still holds the pipe open.
    if (drain_until) break;
    if (child.exited()) {
      drain_until = Clock::now() + drain;
      continue;  // bytes written just before the end may have come after the read above
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {exit_fd, POLLIN, 0}};
    (void)::poll(fds, exit_fd >= 0 ? 2 : 1, exit_fd >= 0 ? -1 : 50);
  }
  if (exit_fd >= 0) ::close(exit_fd);
  {
    std::lock_guard lock(drained.mutex);
    drained.done = true;
  }
  drained.changed.notify_all();
}

}  // namespace hk
