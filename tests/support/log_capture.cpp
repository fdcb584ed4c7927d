/*
 * Gathers log lines through a sink into one string behind a mutex, so logging threads and the
 * reading test do not collide; capture_log comes first, captured_log ends the capture.
 */
#include "support/log_capture.h"

#include <mutex>
#include <string_view>
#include <utility>

#include "core/log.h"

namespace hk::testing {
namespace {

std::mutex captured_mutex;  // guards captured
std::string captured;

}  // namespace

void capture_log() {
  {
    std::lock_guard lock(captured_mutex);
    captured.clear();
  }
  set_log_sink([](std::string_view line) {
    std::lock_guard lock(captured_mutex);
    captured.append(line);
    captured.push_back('\n');
  });
}

std::string captured_log() {
  set_log_sink(nullptr);
  std::lock_guard lock(captured_mutex);
  // Moves the text out and leaves the buffer empty, so no old lines reach a later call.
  return std::exchange(captured, {});
}

}  // namespace hk::testing
