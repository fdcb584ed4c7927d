// waiting.h: waiting on a condition in a test, and asking about processes a test started.
//
// Tests wait on what they can observe (a file written, a state reached, a process gone) with
// a deadline generous enough for a loaded machine, never on a bare sleep. One copy for every
// suite.
#pragma once

#include <sys/types.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <type_traits>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/runtime.h"
#include "support/temp_home.h"

namespace hk::testing {

/// How long a test waits for something that should happen soon; long, so only a real fault
/// runs into it.
inline constexpr std::chrono::seconds kPatience{60};

/// Waits until the condition holds, looking every 10 ms; false when it still did not at the
/// deadline.
template <class F>
bool eventually(F condition, std::chrono::milliseconds deadline = kPatience) {
  auto until = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

/// A call running on a thread of its own, started at once and waited for later with a
/// deadline: a call that would block for ever fails its test instead of holding the suite. The
/// thread is left behind then, since a blocked call cannot be taken back.
template <class T>
class InBackground {
 public:
  template <class F>
  explicit InBackground(F fn) {
    start_thread("test-bounded", [promise = promise_, fn = std::move(fn)]() mutable { promise->set_value(fn()); })
        .detach();
  }
  /// The call's result; none when it has not finished within the deadline.
  std::optional<T> wait(std::chrono::milliseconds deadline = kPatience) {
    if (answer_.wait_for(deadline) != std::future_status::ready) return std::nullopt;
    return answer_.get();
  }

 private:
  std::shared_ptr<std::promise<T>> promise_ = std::make_shared<std::promise<T>>();
  std::future<T> answer_ = promise_->get_future();
};

/// Runs fn on a thread of its own and answers its result, or none when it has not finished
/// within the deadline.
template <class F>
auto finishes_within(F fn, std::chrono::milliseconds deadline = kPatience) -> std::optional<std::invoke_result_t<F&>> {
  return InBackground<std::invoke_result_t<F&>>(std::move(fn)).wait(deadline);
}

/// Waits for an answer that a callback will give; none when it did not come within the deadline.
template <class T>
std::optional<T> answered_within(std::future<T>& answer, std::chrono::milliseconds deadline = kPatience) {
  if (answer.wait_for(deadline) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

/// The pid a program wrote to a file ("{pid}\n"), once the whole line is there; none until then.
inline std::optional<pid_t> written_pid(const std::filesystem::path& file) {
  std::string text = read_text(file);
  if (text.size() < 2 || text.back() != '\n') return std::nullopt;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size() - 1, pid);
  if (ec != std::errc() || end != text.data() + text.size() - 1 || pid <= 1) return std::nullopt;
  return pid;
}

/// True when no live process has this id (a zombie counts as gone).
inline bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
}

/// True when a thread of this process with this name (cut to 15 bytes, as the system keeps it)
/// is asleep in a wait; a test waits for it before it sends a wake, so the wake must end a wait.
inline bool thread_asleep(std::string_view name) {
  std::string wanted(name.substr(0, 15));
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::string comm = read_text(task.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm != wanted) continue;
    std::string stat = read_text(task.path() / "stat");
    auto close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S') return true;
  }
  return false;
}

}  // namespace hk::testing
