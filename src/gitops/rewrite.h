// rewrite.h: rebuilding a stretch of the current branch with its commits in another order or
// two of them folded into one, without touching the work tree, the index or uncommitted files.
//
// The stretch runs along first parents from the lower of two commits up to HEAD (at most 200
// commits, none a merge, the lowest not on a remote and not the first commit). Its commits are
// read in one git run: parents, author, date, message and tree of each. New commits keep the
// author, author date and message of the commit they stand for. Where the commits that change
// places touch different files, or change a file the same way, each new tree is the one below
// it with the commit's own file changes, decided path by path without any merge; where two of
// them change one file differently, git's in-memory merge decides, commit by commit. All new
// commits of a run are written by one fast-import, which updates no ref. The branch moves once,
// at the end, with one "update-ref" that names the old HEAD, and only when the new tip has
// exactly the tree of the old HEAD, so the files the user has stay valid as they are.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "gitops/plan.h"

namespace hk::gitops {

/// The longest stretch a rewrite rebuilds, HEAD included.
inline constexpr std::size_t kMaxRewrite = 200;

/// One commit of a stretch, as the walk read it.
struct StretchCommit {
  std::string hash;
  std::vector<std::string> parents;
  std::string short_hash;
  std::string tree;
  std::string author_name;
  std::string author_email;
  std::string author_date;  // git's raw form: seconds and zone
  std::string subject;
  std::string message;  // trimmed, as commit_message gives it
};

/// The stretch a rewrite may rebuild.
struct RewriteChain {
  std::vector<std::string> commits;  // full hashes, oldest first, 2 to 200
  std::string base;                  // the only parent of the lowest commit
  std::vector<StretchCommit> details;  // the same commits, in the same order
};

/// A rebuilt stretch: the paths that conflicted, or the tree it ends in, whether that is the
/// tree of HEAD, and the new tip when the commits were written.
struct Replay {
  std::vector<std::string> conflicts;
  bool keeps_tree = false;
  std::string tip;  // empty unless written
};

/// Whether a replay writes the new commits (a run) or only works out the outcome (a preview).
enum class ReplayWrite { no, yes };

/// The stretch from the lower of a and b up to HEAD, or the plan refused with the step that
/// says why (a detached HEAD, the same commit, a commit not on the branch, a merge in between,
/// more than 200 commits, a commit already on a remote, the first commit of the repository).
[[nodiscard]] std::expected<RewriteChain, GitPlan> check_rewrite(const HeadState& state, GitPlan plan,
                                                                 const std::string& a, const std::string& b);
/// The commits with moved put directly above (or below) target; oldest first.
[[nodiscard]] std::vector<std::string> reorder_commits(const std::vector<std::string>& commits,
                                                       const std::string& moved, const std::string& target,
                                                       bool above);
/// Rebuilds the chain's commits in the given order on its base: the conflicting paths, or the
/// outcome (and with ReplayWrite::yes the new tip); fails with a git step's failure sentence.
[[nodiscard]] std::expected<Replay, std::string> replay_commits(const std::string& dir, const RewriteChain& chain,
                                                                const std::vector<std::string>& order,
                                                                ReplayWrite write);
/// The tree of a revision; "Could not read that commit".
[[nodiscard]] std::expected<std::string, std::string> tree_of(const std::string& dir, const std::string& rev);
/// One commit to write: the tree it has, and the commit of the stretch whose author, date and
/// (unless one is given) message it keeps.
struct Rebuilt {
  const StretchCommit* like;
  std::string tree;
  std::optional<std::string> message;
};
/// Writes the commits, each on the one before and the first on parent, without moving any
/// ref; the new tip, or "Could not tell who commits: {}" or "git fast-import failed: {}".
[[nodiscard]] std::expected<std::string, std::string> write_commits(const std::string& dir, const std::string& parent,
                                                                    const std::vector<Rebuilt>& commits);
/// Moves the current branch from the old HEAD to the new tip when their trees are equal;
/// fails with "The result would not match your files, so nothing was changed" or git's refusal.
[[nodiscard]] std::expected<RunResult, std::string> rewrite_branch(const HeadState& state, const std::string& tip,
                                                                   const std::string& text);

}  // namespace hk::gitops
