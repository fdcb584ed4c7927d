// quit_signals.h: turning SIGINT, SIGTERM and SIGHUP into an orderly quit.
//
// A desktop session that ends, or Ctrl+C in the terminal that started the application, must
// not leave agent runs behind. The signals are blocked in every thread and taken by one
// thread of their own: the first one asks the event loop to end with code 0 (the exit then
// stops the live runs as a quit from the menu does); a second one, when the loop does not
// end, stops the live runs from that thread and ends the process. Programs the application
// starts get the default signal mask back, so this changes nothing for them.
#pragma once

namespace hk {

/// Blocks the quit signals in the calling thread (and so in every thread started after it)
/// and starts the thread that takes them. Call once, first thing, on the main thread.
void watch_quit_signals();

}  // namespace hk
