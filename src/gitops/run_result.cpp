/*
 * Builds the answers that repository-changing steps return. The stopped answer asks git for the
 * conflicted paths itself, so it has to be built while the conflict is still in the repository.
 */
#include "gitops/run_result.h"

#include <utility>

#include "gitops/workspace_git.h"

namespace hk::gitops {

RunResult done_result(std::string text, std::optional<std::string> hash, std::optional<Undo> undo,
                      std::optional<std::string> warning) {
  return RunResult{"done", std::move(text), std::move(hash), std::move(undo), std::move(warning), {}};
}

RunResult stopped_result(const std::string& dir, const std::string& what) {
  auto conflicts = conflicted_files(dir);
  std::string where = conflicts.empty() ? std::string("a conflict") : conflicts.front();
  RunResult result;
  result.state = "stopped";
  result.text = what + " stopped at " + where + ". Resolve it, then continue";
  result.conflicts = std::move(conflicts);
  return result;
}

std::optional<Undo> undo_token(const HeadState& before, const std::string& kind, const std::string& after) {
  // An unreadable new HEAD arrives here as empty text; like an unmoved HEAD, it leaves no step to
  // take back.
  if (after.empty() || after == before.head) return std::nullopt;
  return Undo{kind, before.branch, before.head, after};
}

}  // namespace hk::gitops
