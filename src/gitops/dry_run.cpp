#include "gitops/dry_run.h"

#include <algorithm>

#include "core/text.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

// The temporary commits never reach a ref; a fixed identity keeps them from failing where the
// user has none configured, and a fixed date keeps them from differing between two runs.
const GitEnv kScratchIdentity = {{"GIT_AUTHOR_NAME", "Harborkit"},
                                 {"GIT_AUTHOR_EMAIL", "harborkit@localhost"},
                                 {"GIT_AUTHOR_DATE", "1700000000 +0000"},
                                 {"GIT_COMMITTER_NAME", "Harborkit"},
                                 {"GIT_COMMITTER_EMAIL", "harborkit@localhost"},
                                 {"GIT_COMMITTER_DATE", "1700000000 +0000"}};

std::expected<std::string, std::string> scratch_commit(const std::string& dir, const std::string& rev,
                                                       const std::optional<std::string>& parent) {
  std::vector<std::string> args = {"commit-tree", rev + "^{tree}"};
  if (parent) args.insert(args.end(), {"-p", *parent});
  args.insert(args.end(), {"-m", "Harborkit: merge side"});
  auto made = run_git_env(dir, args, kScratchIdentity);
  if (!made) return std::unexpected(made.error());
  if (made->code != 0) return std::unexpected(git_failure(*made, "git commit-tree"));
  return trimmed(made->out);
}

}  // namespace

std::expected<DryRun, std::string> merge_tree_dry_run(const std::string& dir, const std::optional<std::string>& base,
                                                      const std::string& a, const std::string& b) {
  std::string ours = a, theirs = b;
  if (base) {
    auto root = scratch_commit(dir, *base, std::nullopt);
    if (!root) return std::unexpected(root.error());
    auto left = scratch_commit(dir, a, *root);
    if (!left) return std::unexpected(left.error());
    auto right = scratch_commit(dir, b, *root);
    if (!right) return std::unexpected(right.error());
    ours = *left, theirs = *right;
  }
  GitRunOptions query;
  query.query = true;
  auto merged = run_git_with(dir, {"merge-tree", "--write-tree", "--name-only", "--no-messages", "-z", ours, theirs}, query);
  if (!merged) return std::unexpected(merged.error());
  // Any other exit (an old git printing its usage, a bad revision) is a failure told in one
  // line, never git's whole usage text.
  if (merged->code != 0 && merged->code != 1) return std::unexpected(git_failure(*merged, "git merge-tree"));
  // NUL-separated, so a path with a space, a quote or non-ASCII bytes reads as itself rather
  // than in git's quoted form: the tree first, then each conflicted path (once per stage).
  DryRun result;
  auto pieces = split(merged->out, '\0');
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i == 0) {
      result.tree = trimmed(pieces[i]);
      continue;
    }
    std::string path(pieces[i]);
    if (!path.empty() && std::ranges::find(result.conflicts, path) == result.conflicts.end()) {
      result.conflicts.push_back(std::move(path));
    }
  }
  // git 2.39 exits with 1 also when it could not even start the merge (a revision it does
  // not know); a real merge always names its tree, so no tree is a failure, not a conflict.
  if (result.tree.empty()) return std::unexpected(git_failure(*merged, "git merge-tree"));
  if (merged->code == 0) result.conflicts.clear();
  return result;
}

DryRunConflicts dry_run_conflicts(const std::string& dir, const std::optional<std::string>& base, const std::string& a,
                                  const std::string& b) {
  auto run = merge_tree_dry_run(dir, base, a, b);
  if (!run) return {{}, "Could not check for conflicts with this version of git"};
  return {std::move(run->conflicts), std::nullopt};
}

}  // namespace hk::gitops
