// descendants.h: the application as the reaper of what its children leave behind.
//
// An agent may start a program that leaves its process group and its parent (a dev server
// started with setsid, a `nohup` job). Such an orphan would go to init and outlive the quit.
// adopt_orphans makes the application a child subreaper, so these orphans come back to it; a
// service loop reaps those that end, and stop_descendants stops those still there at quit.
//
// Reaping never takes a status someone else waits for: the children core/process started are
// reaped by their readers (one it let go of excepted), and a child that another library started
// in the application's own process group (GLib's launches) is reaped only once it has stayed
// ended for a whole round, time its owner had to reap it. The stop at quit walks /proc for every
// process whose parent chain leads here and leaves alone what belongs to the user: programs the
// user opened, what is left in their groups, and what another library started in our own group.
// Every process is signalled through a pidfd opened after it was found and checked again, so a
// recycled pid is never signalled; pid 1 and below and our own group never are.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace hk {

/// How often the loop of adopt_orphans looks for ended orphans.
inline constexpr std::chrono::seconds kOrphanRound{2};

/// Makes this process the reaper of its orphaned descendants and starts the loop that reaps
/// those that end. Fails with a sentence when the system refuses either.
[[nodiscard]] std::expected<void, std::string> adopt_orphans();
/// Reaps the ended children that nobody else will reap; answers how many. The loop of
/// adopt_orphans calls it every round.
int reap_orphans();

/// The processes whose parent chain leads to this one and that stop_descendants would stop,
/// parents before their children.
std::vector<pid_t> stray_descendants();

/// What stop_descendants did.
struct DescendantsStop {
  int terminated = 0;  // processes that got SIGTERM
  int killed = 0;      // processes still there after the grace, which got SIGKILL
};
/// Stops every stray descendant: SIGTERM, up to `grace` for them to end, then SIGKILL for those
/// left and for whatever they started meanwhile; reaps the adopted ones that ended. Never fails.
DescendantsStop stop_descendants(std::chrono::milliseconds grace);

}  // namespace hk
