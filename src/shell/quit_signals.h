// quit_signals.h: turning SIGINT, SIGTERM and SIGHUP into an orderly quit.
//
// A desktop session that ends, or Ctrl+C in the terminal that started the application, must
// not leave agent runs behind. The kernel hands a process-wide signal to any thread that does
// not block it, and libraries start threads of their own (some before main), so the signals
// are not blocked anywhere: a handler installed for the whole process writes the signal's
// number to a pipe, whichever thread runs it, and one thread reads the pipe. The first signal
// asks for a quit (quit_application, which logs "quitting on {signal}"); one that arrives
// before the event loop runs is kept until the loop takes it. A second signal, when the loop
// does not end, stops the live runs from that thread and ends the process. Programs the
// application starts get the default handlers back at exec, so this changes nothing for them.
#pragma once

namespace hk {

/// Installs the handler and starts the thread that reads the pipe. Call once, first thing.
void watch_quit_signals();
/// Runs a quit that a signal asked for before the event loop could take it (main thread; the
/// host must be installed). Does nothing when no signal came.
void take_pending_quit();

}  // namespace hk
