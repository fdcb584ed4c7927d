// resolve.h: finishing or abandoning an operation that git stopped at a conflict.
//
// "abort" lets git put everything back as it was before the operation began; "continue"
// checks the conflicted files for leftover markers, marks them resolved and lets git go on
// without ever opening an editor. Either end brings back the changes the run set aside. When
// those changes themselves clashed on the way back (the waiting kind is then "conflict" and
// their stash entry is still the newest), "continue" drops that entry instead of putting it
// back a second time, which would clash again and never end. Holds the repository's lock.
#pragma once

#include <expected>
#include <string>

#include "gitops/run_result.h"

namespace hk::gitops {

/// Continues or stops the waiting operation; fails with "Nothing is waiting", "{} is not an
/// action", "This one can't be stopped here. Resolve the files, then continue", "{path} still
/// has conflict markers. Resolve them first" or git's failure sentence.
[[nodiscard]] std::expected<RunResult, std::string> git_resolve(const std::string& cwd, const std::string& action);
/// Whether one line of a file is a conflict marker git wrote.
[[nodiscard]] bool is_conflict_marker(std::string_view line);

}  // namespace hk::gitops
