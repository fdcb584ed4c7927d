// exit.h: leaving the application without leaving agent runs behind.
//
// An exit request without a code (the last window closed) is refused: the application stays
// in the tray. The task store is marked quitting as soon as a quit is asked (no run starts
// after that). After the event loop every network request is cancelled, every live run's
// process group gets SIGINT, the groups are probed every 100 ms for up to 1.5 s, and those
// still there get SIGTERM. Then every program still running that core/process started for a
// call or a run gets SIGTERM, and SIGKILL two seconds later, and no program starts any more;
// last, what those left behind outside their groups (orphans that came back to the
// application, see core/descendants.h) gets the same. Only groups this process started and
// still tracks, and processes whose parent chain leads here, are signalled; pid 1 and below
// and the application's own group never are.
//
// Every quit (the tray menu, the interface, a quit signal) goes through quit_application: it
// logs its cause, stops taking calls, gives the calls in flight a moment to finish while the
// event loop still runs (answering the rest with a sentence), and only then ends the loop.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <optional>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace hk {

/// The host's exit-request handler: true (go ahead) only when the request carries a code.
bool on_exit_requested(std::optional<int> code);

/// What stopping the groups did.
struct GroupStop {
  std::vector<pid_t> interrupted;  // got SIGINT
  std::vector<pid_t> terminated;   // still there at the deadline: got SIGTERM
  bool all_gone_early = false;     // every group was gone before the deadline
};

/// Sends SIGINT to each group, waits up to `deadline` (probing every `poll`) and sends
/// SIGTERM to the groups still there. Ids of 1 and below and our own group are skipped.
GroupStop stop_process_groups(const std::vector<pid_t>& groups,
                              std::chrono::milliseconds deadline = std::chrono::milliseconds(1500),
                              std::chrono::milliseconds poll = std::chrono::milliseconds(100));

/// Quits on the main thread: logs "quitting on {cause}", marks the task store quitting, closes
/// the call gate, waits up to
/// `calls` for the calls in flight (answering the others with a sentence), then ends the event
/// loop with code 0. A second request while one is under way changes nothing.
void quit_application(std::string_view cause, std::chrono::milliseconds calls = std::chrono::seconds(3));
/// Forgets an earlier quit request, as at start (tests).
void reset_quit_state();
/// Quits like quit_application and, once the exit steps have run, replaces this process with
/// the binary (the arguments of this run are kept).
void restart_into(const std::filesystem::path& binary);
/// The binary restart_into asked for, taken once (none when the quit was a plain one).
std::optional<std::filesystem::path> take_restart_target();
/// Replaces this process with the binary and the remembered arguments; answers only when
/// execv failed, with its error text.
std::string exec_binary(const std::filesystem::path& binary);
/// Keeps the command-line arguments for a restart.
void remember_arguments(int argc, char** argv);

/// After the event loop: closes the call gate and waits up to `limit` for the bodies still
/// running; true when none runs any more, so the host may be taken away.
bool settle_calls(std::chrono::milliseconds limit = std::chrono::seconds(5));

/// The exit step: marks the task store quitting and stops the live runs' groups.
GroupStop stop_live_runs();
/// Everything the application does once its event loop has ended: cancels the network
/// requests, stops the running menu scripts, the live runs, every other program started for a
/// call and what they left behind, then the threads that must not outlive the loop (the config
/// watcher).
GroupStop leave_application();

/// How the last step of a quit went.
struct QuitEnd {
  int services = 0;                  // service loops stopped and joined
  int busy_threads = 0;              // pool threads still running a job at the end
  std::chrono::milliseconds took{};  // since the quit was asked (zero when it never was)
};
/// The last step of a quit, once no call runs any more: stops and joins every service loop
/// still running, lets the pool's threads end (waiting up to `pool_limit` for busy ones), and
/// logs "quit finished in N ms" with how long the quit took since it was asked.
QuitEnd finish_quit(std::chrono::milliseconds pool_limit = std::chrono::milliseconds(1000));

}  // namespace hk
