// plan_parts.h: the pieces every operation's preview and runner are built from.
//
// File and commit lists, their labels, branch lookups, the Terminal quoting rule and the
// setting aside of uncommitted changes. The lookups of a preview never fail: each answers a
// fallback (an empty list, 0, no) so that a preview still shows where one git step does not
// work; only the branch lookups fail, because a preview of a branch that does not exist would
// show nothing true. Nothing here changes the repository except set_aside_changes and
// fail_after_set_aside, which only runners call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gitops/plan.h"
#include "programs/git_runner.h"

namespace hk::gitops {

/// A branch found by name.
struct ResolvedBranch {
  std::string ref;   // "refs/heads/…" or "refs/remotes/…"
  std::string hash;  // full hash of its commit
  bool remote = false;
};

/// Appends one step to the preview.
void add_step(GitPlan& plan, std::string_view kind, std::string text);
/// The files that differ between commits a and b, each ticked.
[[nodiscard]] std::vector<PlanFile> commit_files(const std::string& dir, const std::string& a, const std::string& b);
/// Every uncommitted change (untracked files as "A"), none ticked.
[[nodiscard]] std::vector<PlanFile> uncommitted_files(const std::string& dir);
/// The files of a set-aside entry, each "M" without counts, conflicting where the folder has
/// a change of the same path.
[[nodiscard]] std::vector<PlanFile> stash_file_entry(const HeadState& state, const std::vector<std::string>& paths);
/// "{n files} change · +{added} −{removed}".
[[nodiscard]] std::string files_label(const std::vector<PlanFile>& files);
/// At most 50 commits of a range, newest first; empty when git fails.
[[nodiscard]] std::vector<PlanCommit> recent_commits(const std::string& dir, const std::string& range);
/// The number of commits of a range; 0 when git fails.
[[nodiscard]] std::uint32_t count_commits(const std::string& dir, const std::string& range);
/// The full hashes of the commits, in order.
[[nodiscard]] std::vector<std::string> commit_hashes(const std::vector<PlanCommit>& commits);
/// Marks each file whose path is one of the conflicts.
void mark_conflicts(std::vector<PlanFile>& files, const std::vector<std::string>& conflicts);
/// The step that tells that n uncommitted files are set aside and put back; none for 0.
void set_aside_note(GitPlan& plan, std::size_t n);
/// A name as it can stand in a shell line: bare when it is plain, else quoted.
[[nodiscard]] std::string shell_word(std::string_view text);
/// The first line of a text in single quotes, so a Terminal line stays one line.
[[nodiscard]] std::string shell_quote(std::string_view text);
/// Whether git's cherry comparison printed a change that already exists upstream; git's
/// error passes through.
[[nodiscard]] std::expected<bool, std::string> has_equivalent_change(const std::expected<std::string, std::string>& out);
/// The branch, or "HEAD" for a detached HEAD: how previews and results name where the user is.
[[nodiscard]] std::string place_of(const HeadState& state);
/// The paths joined by ", ".
[[nodiscard]] std::string join_paths(const std::vector<std::string>& paths);
/// Adds one more sentence to a result's warning ("{first}. {next}").
void add_warning(std::optional<std::string>& warning, std::optional<std::string> next);
/// The list without the entries equal to the text.
[[nodiscard]] std::vector<std::string> entries_except(const std::vector<std::string>& list, std::string_view text);

/// A local or remote-tracking branch by name; "{} is not a branch name" or "The branch {} no
/// longer exists".
[[nodiscard]] std::expected<ResolvedBranch, std::string> resolve_branch(const std::string& dir, const std::string& name);
/// A local branch's commit; the same two texts.
[[nodiscard]] std::expected<std::string, std::string> resolve_local_branch(const std::string& dir,
                                                                           const std::string& name);

/// Sets the uncommitted changes aside in a stash entry marked as ours; no when there was
/// nothing to set aside; fails with "git stash failed: {}" or "Could not run git: {}".
[[nodiscard]] std::expected<bool, std::string> set_aside_changes(const HeadState& state, const std::string& reason);
/// The error of a step that failed after changes were set aside, with what could not be put
/// back added to it.
[[nodiscard]] std::string fail_after_set_aside(const std::string& dir, bool set_aside, std::string error);
/// The error of a git step that could not even start after changes were set aside: they stay
/// in their entry, and the sentence says where.
[[nodiscard]] std::string start_failure(bool set_aside, std::string error);

}  // namespace hk::gitops
