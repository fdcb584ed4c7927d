#include "programs/launch.h"

#include <poll.h>
#include <cstdlib>
#include <unistd.h>

#include <future>
#include <memory>

#include "core/text.h"

namespace hk {
namespace {

struct Ended {
  int code = 0;
  std::string err;
};

// Reads what is ready on the two pipes; a pipe at its end or broken is dropped (-1). True when
// anything was read.
bool drain_ready(int fds[2], std::string& err, int wait_ms) {
  pollfd p[2];
  int n = 0;
  int index[2] = {-1, -1};
  for (int i = 0; i < 2; ++i) {
    if (fds[i] >= 0) index[i] = n, p[n++] = {fds[i], POLLIN, 0};
  }
  if (n == 0) return false;
  if (::poll(p, static_cast<nfds_t>(n), wait_ms) <= 0) return false;
  bool read_any = false;
  char buf[16384];
  for (int i = 0; i < 2; ++i) {
    if (index[i] < 0 || !(p[index[i]].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t got = ::read(fds[i], buf, sizeof buf);
    if (got <= 0) {
      fds[i] = -1;  // the Child closes its descriptors itself
      continue;
    }
    read_any = true;
    // Only standard error is kept, and only its start: it becomes an error sentence.
    if (i == 1 && err.size() < 65536) err.append(buf, static_cast<std::size_t>(got));
  }
  return read_any;
}

bool any_open(const int fds[2]) { return fds[0] >= 0 || fds[1] >= 0; }

}  // namespace

std::string app_path_text() {
  const char* path = std::getenv("PATH");
  return path && is_valid_utf8(path) ? path : "";
}

std::expected<void, LaunchError> launch_program(const ProcessOptions& options, std::chrono::milliseconds settle) {
  auto started = Child::start(options);
  if (!started) return std::unexpected(LaunchError{false, started.error(), {}});
  auto promise = std::make_shared<std::promise<Ended>>();
  auto ended = promise->get_future();
  std::thread([child = std::move(*started), promise]() mutable {
    Ended result;
    int fds[2] = {child.out_fd(), child.err_fd()};
    // A program may leave a helper holding the pipes after it ends, so the end of the program
    // itself, checked at least once a second, also stops the reading.
    while (any_open(fds) && !child.exited()) drain_ready(fds, result.err, 1000);
    // Whatever the program wrote before it ended is still in the pipes.
    for (int round = 0; round < 64 && any_open(fds); ++round) {
      if (!drain_ready(fds, result.err, 0)) break;
    }
    // With both pipes closed there is nothing left to read: wait for the end itself.
    result.code = child.wait();
    promise->set_value(std::move(result));
  }).detach();
  if (ended.wait_for(settle) != std::future_status::ready) return {};
  Ended result = ended.get();
  if (result.code == 0) return {};
  LaunchError failed;
  failed.started = true;
  failed.err_text = std::string(trim(utf8_lossy(result.err)));
  return std::unexpected(std::move(failed));
}

}  // namespace hk
