// process_registry.h: what core/process knows of the children it started (internal to core).
//
// process.cpp starts, reads and reaps the children; descendants.cpp reaps the orphans that come
// back to the application and stops what is left at quit. Both work from this one registry,
// under its one lock, so neither ever reaps or signals a child the other one owns.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <vector>

namespace hk {

// A child started in its own group (or alone) that is not reaped yet. A leader leaves the list
// and is reaped in one hold of the lock, and signallers hold it too, so whatever is signalled
// from the list is still our unreaped child and its id cannot have been handed out again.
struct Tracked {
  pid_t pid = -1;
  bool group = false;
};

// A child started here, tracked or not, until it is reaped here or let go: the reaper of
// adopted orphans leaves these to their readers, and the stop at quit leaves the user's alone.
struct Started {
  bool users = false;   // a program the user opened (not tracked)
  bool let_go = false;  // given up on: nobody here reaps it any more
};

struct Children {
  std::mutex mutex;  // guards the fields below; taken alone
  std::condition_variable changed;
  std::vector<Tracked> live;
  std::map<pid_t, Started> started;
  // The groups of the programs the user opened, kept after they end: what they leave behind
  // (a browser an opener started) is the user's too.
  std::set<pid_t> user_groups;
  // Starts between their spawn and their entry in `started`: while there are any, a child
  // nobody knows may be one of them, so the reaper of orphans waits for its next round.
  int starting = 0;
  bool closed = false;  // stop_all_children began: every start is refused
  std::stop_source closing;
};

/// The process's one registry; never destroyed, since a reaper may run while the process ends.
Children& child_registry();

}  // namespace hk
