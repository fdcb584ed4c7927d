#include "shell/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "core/runtime.h"
#include "platform/host.h"
#include "shell/exit.h"

namespace hk {
namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};

int g_pipe[2] = {-1, -1};
// The first signal's number until the main thread has taken it; 0 when none is waiting.
std::atomic<int> g_pending{0};

// Runs in whatever thread the kernel picked: only async-signal-safe calls.
void on_quit_signal(int sig) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(sig);
  (void)::write(g_pipe[1], &byte, 1);
  errno = saved;
}

// The thread that takes quit signals off the pipe: a service loop, which a stop ends by
// writing the byte 0 (no signal has that number).
ServiceSlot& signal_taker() {
  static auto* slot = new ServiceSlot("hk-signals");  // never destroyed: joined at exit
  return *slot;
}

void take_quit_signals(ServiceLoop& self) {
  self.on_stop([] {
    unsigned char none = 0;
    (void)::write(g_pipe[1], &none, 1);
  });
  for (int count = 0;;) {
    unsigned char byte = 0;
    ssize_t n = ::read(g_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1 || byte == 0) return;
    if (count++ == 0) {
      g_pending.store(byte);
      // Before a host is installed this runs on the pool and finds none; start takes the
      // signal then, once its host is in place.
      post_main([] {
        if (has_host()) take_pending_quit();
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
  if (signal_taker().running()) return;
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC) != 0) std::abort();
  // A full pipe must never stall the handler; one byte per signal is plenty.
  ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
  if (auto started = signal_taker().start(take_quit_signals); !started) {
    // Without the taker a quit signal would do nothing at all; the default action still quits.
    log_line("quit signals: " + started.error());
    return;
  }
  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigset_t unblock;
  sigemptyset(&unblock);
  for (int sig : kQuitSignals) {
    sigaction(sig, &action, nullptr);
    sigaddset(&unblock, sig);
  }
  // A parent may have left them blocked; every thread started from here on inherits this.
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

void take_pending_quit() {
  int sig = g_pending.exchange(0);
  if (sig == 0) return;
  quit_application(::strsignal(sig));
}

}  // namespace hk
