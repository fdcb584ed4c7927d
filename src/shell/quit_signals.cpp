#include "shell/quit_signals.h"

#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "core/runtime.h"
#include "platform/host.h"
#include "shell/exit.h"

namespace hk {
namespace {

sigset_t quit_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void take_quit_signals(sigset_t set) {
  for (int count = 0;; ++count) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (count == 0) {
      log_line(fmt::format("quitting on {}", ::strsignal(sig)));
      post_main([] {
        if (has_host()) host().exit(0);
      });
      continue;
    }
    // The loop did not end in time: stop the runs from here and leave at once.
    stop_live_runs();
    std::_Exit(0);
  }
}

}  // namespace

void watch_quit_signals() {
  sigset_t set = quit_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(take_quit_signals, set).detach();
}

}  // namespace hk
