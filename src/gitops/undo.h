// undo.h: taking a finished run back with the token it answered.
//
// An undo happens only while the repository is exactly where the run left it: the token names
// the branch and the commit (or set-aside entry, or branch switched to) the run left, and
// anything that moved since makes the undo refuse with one sentence and change nothing. The
// checks and the step run under the repository's lock; a "ref" token moves its branch back
// only from the tip it names, so even another program cannot slip a commit in between. The
// hashes of a token are checked as hashes, so a token can never name HEAD or a branch in their
// place. Taking back a step on the current branch keeps what the user had staged staged.
#pragma once

#include <expected>
#include <string>

#include "gitops/run_result.h"

namespace hk::gitops {

/// The answer of a successful undo.
inline constexpr const char* kUndone = "Undone. Everything is as it was";

/// Takes the run back; answers kUndone, or fails with "It changed since, so nothing was
/// undone", "Finish or stop the one that is waiting first", "{} can't be undone", the
/// commit and branch lookups' texts, or git's failure sentence.
[[nodiscard]] std::expected<std::string, std::string> git_undo(const std::string& cwd, const Undo& undo);

}  // namespace hk::gitops
