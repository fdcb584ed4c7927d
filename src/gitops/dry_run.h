// dry_run.h: what a merge would give, asked of git without touching anything the user sees.
//
// merge_tree_dry_run runs git's in-memory merge ("merge-tree --write-tree"), which writes
// objects but no ref, no index entry and no file. git before 2.40 cannot be told the merge
// base, so a merge with a given base is put to it as two commits of the ours and theirs trees
// made on one parentless commit of the base tree: git then finds exactly that base, and the
// result is the same tree a newer git would give. This one path serves every caller that names
// a base, on any git since 2.38.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace hk::gitops {

/// The tree a merge would write, and the paths git could not merge.
struct DryRun {
  std::string tree;
  std::vector<std::string> conflicts;
};

/// What merging commit b into commit a gives, with the merge base given or found by git;
/// fails with "Could not run git: {}" or a "git merge-tree failed" / "git commit-tree failed"
/// sentence.
[[nodiscard]] std::expected<DryRun, std::string> merge_tree_dry_run(const std::string& dir,
                                                                    const std::optional<std::string>& base,
                                                                    const std::string& a, const std::string& b);

/// The conflict list of a dry run for a preview: no conflicts and a note for the user when
/// the dry run could not be made.
struct DryRunConflicts {
  std::vector<std::string> conflicts;
  std::optional<std::string> note;
};
[[nodiscard]] DryRunConflicts dry_run_conflicts(const std::string& dir, const std::optional<std::string>& base,
                                                const std::string& a, const std::string& b);

}  // namespace hk::gitops
