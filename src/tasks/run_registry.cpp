/*
 * Holds the inputs of live runs by task id and hands them out under a short lock. RunInput does
 * the slow part, the write to the agent, outside its own mutex; tickets put the writers in line,
 * and a close that comes during a write is left to the writer. close_run_input takes an input
 * under the registry's lock and closes it after releasing that lock.
 */
#include "tasks/run_registry.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace hk {
namespace {

std::mutex g_timings_mutex;  // guards g_timings (both need no destruction)
RunTimings g_timings;

}  // namespace

RunInput::~RunInput() {
  if (fd_ >= 0) ::close(fd_);
}

bool RunInput::write_all(std::string_view bytes, std::chrono::milliseconds stall) {
  std::unique_lock lock(mutex_);
  // Tickets count up from 0 and serving_ names the one whose turn it is. A failed write must move
  // serving_ on too, or later writers would wait for ever.
  const std::uint64_t ticket = next_ticket_++;
  turn_.wait(lock, [&] { return serving_ == ticket; });
  const int fd = fd_;
  bool ok = fd >= 0;
  if (ok) {
    writing_ = true;
    lock.unlock();
    // The descriptor stays open while writing_ is set: close() leaves it to this writer.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    while (!bytes.empty()) {
      ssize_t put = ::write(fd, bytes.data(), bytes.size());
      if (put > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(put));
        continue;
      }
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno != EAGAIN) {
        ok = false;
        break;
      }
      pollfd p{fd, POLLOUT, 0};
      int rc = ::poll(&p, 1, static_cast<int>(stall.count()));
      // stall limits one wait for room in the pipe, not the whole write: each accepted piece
      // starts it anew. A poll cut short by a signal goes round again.
      if (rc == 0 || (rc > 0 && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT))) {
        ok = false;
        break;
      }
    }
    lock.lock();
    writing_ = false;
    if (close_after_write_ && fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ++serving_;
  turn_.notify_all();
  return ok;
}

void RunInput::close() {
  std::lock_guard lock(mutex_);
  if (writing_) {
    close_after_write_ = true;
    return;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool RunInput::is_open() {
  std::lock_guard lock(mutex_);
  return fd_ >= 0 && !close_after_write_;
}

RunsGuard lock_runs() {
  // Never destroyed: the threads of a run may outlive the application's exit handling.
  static auto* runs = new Locked<RunRegistry>();  // never held with lock_tasks
  return runs->lock();
}

std::shared_ptr<RunInput> add_run(RunRegistry& runs, const std::string& task_id, std::shared_ptr<RunInput> input) {
  auto& slot = runs.inputs[task_id];
  return std::exchange(slot, std::move(input));
}

std::shared_ptr<RunInput> take_run_stdin(RunRegistry& runs, std::string_view task_id) {
  auto it = runs.inputs.find(task_id);
  if (it == runs.inputs.end()) return nullptr;
  auto input = std::move(it->second);
  runs.inputs.erase(it);
  return input;
}

void close_run_input(std::string_view task_id, const std::shared_ptr<RunInput>& own) {
  std::shared_ptr<RunInput> taken;
  {
    auto runs = lock_runs();
    auto it = runs->inputs.find(task_id);
    // A run that ends late may find a newer run's input under its task id; the comparison leaves
    // that one in the map.
    if (it != runs->inputs.end() && it->second == own) taken = take_run_stdin(*runs, task_id);
  }
  if (taken) taken->close();
}

RunTimings run_timings() {
  std::lock_guard lock(g_timings_mutex);
  return g_timings;
}

void set_run_timings(const RunTimings& timings) {
  std::lock_guard lock(g_timings_mutex);
  g_timings = timings;
}

}  // namespace hk
