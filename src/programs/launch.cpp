#include "programs/launch.h"

#include <cstdlib>

#include <future>
#include <memory>

#include "core/runtime.h"
#include "core/text.h"

namespace hk {
namespace {

struct Ended {
  bool exited = false;
  int code = 0;
  std::string err;
};

// Only the start of standard error is kept: it becomes an error sentence.
constexpr std::size_t kErrKept = 65536;

}  // namespace

std::string app_path_text() {
  const char* path = std::getenv("PATH");
  return path && is_valid_utf8(path) ? path : "";
}

std::expected<void, LaunchError> launch_program(const ProcessOptions& options, std::chrono::milliseconds settle) {
  // The program is the user's: it is not stopped when the application quits.
  ProcessOptions opened = options;
  opened.tracked = false;
  auto started = Child::start(opened);
  if (!started) return std::unexpected(LaunchError{false, started.error(), {}});
  auto promise = std::make_shared<std::promise<Ended>>();
  auto ended = promise->get_future();
  auto child = std::make_shared<Child>(std::move(*started));
  // The reader drains the program's output so it never fills a pipe, and reaps it at its end.
  // At quit it lets go without signalling it; the program then belongs to whoever adopts it.
  spawn_blocking([child, promise] {
    Ended result;
    ReadOptions reading;
    reading.stop = children_closing();
    reading.ladder.clear();
    ChildSinks sinks;
    sinks.err = [&](std::string_view bytes) {
      if (result.err.size() < kErrKept) result.err.append(bytes.substr(0, kErrKept - result.err.size()));
    };
    ReadEnd end = read_child(*child, sinks, reading);
    result.exited = end.exited;
    if (end.exited) result.code = child->wait();
    else child->let_go();
    promise->set_value(std::move(result));
  }, Lane::Child);
  if (ended.wait_for(settle) != std::future_status::ready) return {};
  Ended result = ended.get();
  if (!result.exited || result.code == 0) return {};
  LaunchError failed;
  failed.started = true;
  failed.err_text = std::string(trim(utf8_lossy(result.err)));
  return std::unexpected(std::move(failed));
}

}  // namespace hk
