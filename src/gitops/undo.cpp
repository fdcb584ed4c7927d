/*
 * Takes back one finished run, using the token that the run left behind. git_undo locks the
 * repository, reads its state and hands both to the one function for the token's kind, which
 * compares the token with the repository before it runs a git command that changes anything. The
 * fields of the token change meaning with the kind: before and after are commits for a reset or a
 * ref, while after is a branch name for a switch and a stash entry's hash for a stash. A reset
 * that keeps files also saves the staged entries first and writes them back afterwards.
 */
#include "gitops/undo.h"

#include <optional>
#include <vector>

#include "core/log.h"
#include "core/text.h"
#include "gitops/plan_parts.h"
#include "gitops/repo_lock.h"
#include "gitops/repo_state.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

constexpr const char* kChanged = "It changed since, so nothing was undone";

// One staged path and its index entry ("mode,hash,path" for update-index); none when the
// staged change is a removal.
struct StagedEntry {
  std::string path;
  std::optional<std::string> cacheinfo;
};

// What is staged against HEAD. A reset with "--keep" refuses when such a path differs between
// the two commits, so every one of them means the same against the commit it goes back to.
std::optional<std::vector<StagedEntry>> staged_entries(const std::string& root) {
  // With rename detection off, a staged move gives two paths, the old one as a removal and the new
  // one as an addition, so both halves can be put back.
  auto names = git_output(root, {"diff", "--cached", "--no-renames", "--name-only", "-z", "HEAD", "--"});
  if (!names) return std::nullopt;
  std::vector<StagedEntry> staged;
  std::vector<std::string> paths;
  for (auto piece : split(*names, '\0')) {
    if (!piece.empty()) paths.emplace_back(piece);
  }
  // An empty list means nothing is staged, which is a good answer; none means that git failed.
  if (paths.empty()) return staged;
  GitRunOptions query;
  query.query = true;
  auto listed = run_git_paths(root, {"ls-files", "-s", "-z"}, paths, query);
  if (!listed) return std::nullopt;
  // Each path starts as a removal. ls-files prints nothing for a path that is gone from the index,
  // so such an entry keeps its empty cacheinfo.
  for (const auto& path : paths) staged.push_back({path, std::nullopt});
  for (auto record : split(*listed, '\0')) {
    // "{mode} {hash} {stage}\t{path}"
    auto tab = record.find('\t');
    if (tab == std::string_view::npos) continue;
    auto fields = split(record.substr(0, tab), ' ');
    // Stage 0 is the normal entry of a path; stages 1 to 3 are the sides of a conflict and can't
    // be restored as one entry.
    if (fields.size() != 3 || fields[2] != "0") continue;
    std::string_view path = record.substr(tab + 1);
    for (auto& entry : staged) {
      // A record "100644 ab12 0", a tab and "src/a.c" becomes "100644,ab12,src/a.c".
      if (entry.path == path) entry.cacheinfo = std::string(fields[0]) + "," + std::string(fields[1]) + "," + entry.path;
    }
  }
  return staged;
}

// Writes the saved entries back into the index without touching the work tree. A chunk that fails
// doesn't stop the later ones, so as much as possible is restored, and the answer is true only
// when every chunk succeeded.
bool restage(const std::string& root, const std::vector<StagedEntry>& staged) {
  std::vector<std::string> infos, removed;
  for (const auto& entry : staged) {
    if (entry.cacheinfo) infos.push_back(*entry.cacheinfo);
    else removed.push_back(entry.path);
  }
  bool ok = true;
  for (const auto& chunk : chunk_paths(infos)) {
    // The entry names the stored blob, not the file, so a file staged only in part gets back
    // exactly its staged content. "--add" is needed for paths that the reset has dropped from the
    // index.
    std::vector<std::string> args = {"update-index", "--add"};
    for (const auto& info : chunk) args.insert(args.end(), {"--cacheinfo", info});
    auto done = run_git_env(root, args);
    ok = ok && done && done->code == 0;
  }
  for (const auto& chunk : chunk_paths(removed)) {
    // "--force-remove" takes the path out of the index even when a file of that name is still in
    // the work tree.
    std::vector<std::string> args = {"update-index", "--force-remove", "--"};
    args.insert(args.end(), chunk.begin(), chunk.end());
    auto done = run_git_env(root, args);
    ok = ok && done && done->code == 0;
  }
  (void)run_git_env(root, {"update-index", "-q", "--refresh"});
  // The refresh has no say in the answer, as it only renews the file details git caches for
  // entries that are already in place.
  return ok;
}

// Moves the current branch from after back to before, provided that the same branch is checked out
// and HEAD is still at after.
std::expected<std::string, std::string> undo_reset(const HeadState& state, const Undo& undo) {
  const std::string& root = state.root;
  if (undo.branch != state.branch) return std::unexpected(kChanged);
  // Only a hash names where the run left HEAD; "HEAD" itself would always match.
  std::string now;
  if (looks_like_hash(undo.after)) now = rev_parse_verify(root, undo.after + "^{commit}").value_or("");
  auto before = resolve_commit(root, undo.before);
  if (!before) return std::unexpected(before.error());
  if (now != state.head) return std::unexpected(kChanged);
  // A mixed reset moves the branch and the index but leaves the files alone, so what the run
  // committed shows up as uncommitted changes.
  if (undo.kind == "mixed") {
    auto reset = run_git_env(root, {"reset", "-q", "--mixed", *before});
    if (!reset) return std::unexpected(reset.error());
    if (reset->code != 0) return std::unexpected(git_failure(*reset, "Undo"));
    return kUndone;
  }
  // A reset with "--keep" keeps uncommitted changes but unstages them; what was staged is put
  // back into the index after it, so the folder is as it was before the run.
  auto staged = staged_entries(root);
  auto reset = run_git_env(root, {"reset", "--keep", *before});
  if (!reset) return std::unexpected(reset.error());
  if (reset->code != 0) return std::unexpected(git_failure(*reset, "Undo"));
  // The branch has already moved here, so a failure to restage is told in the success text and not
  // as an error.
  if (!staged || !restage(root, *staged)) return "Undone. What you had staged is unstaged now";
  return kUndone;
}

// Moves back a branch that is not checked out, where no index or files have to follow.
std::expected<std::string, std::string> undo_ref(const HeadState& state, const Undo& undo) {
  const std::string& root = state.root;
  auto tip = resolve_local_branch(root, undo.branch);
  if (!tip) return std::unexpected(tip.error());
  auto after = resolve_commit(root, undo.after);
  if (!after) return std::unexpected(after.error());
  auto before = resolve_commit(root, undo.before);
  if (!before) return std::unexpected(before.error());
  if (*tip != *after) return std::unexpected(kChanged);
  // A branch that is checked out anywhere is never moved under its working tree.
  if (worktree_of_branch(root, undo.branch)) return std::unexpected(kChanged);
  if (undo.branch == state.branch) return std::unexpected(kChanged);
  // Given the old value as its last argument, update-ref moves the branch only if it still points
  // at after when git writes it.
  auto moved =
      run_git_env(root, {"update-ref", "-m", "Harborkit: undo", "refs/heads/" + undo.branch, *before, *after});
  if (!moved) return std::unexpected(moved.error());
  if (moved->code != 0) return std::unexpected(git_failure(*moved, "git update-ref"));
  return kUndone;
}

// Here after is the branch the run switched to and branch is the one to return to; before is not
// read.
std::expected<std::string, std::string> undo_switch(const HeadState& state, const Undo& undo) {
  if (state.branch != undo.after) return std::unexpected(kChanged);
  // The local branch must exist first, because "git switch" may otherwise create one from a remote
  // branch of the same name.
  auto back = resolve_local_branch(state.root, undo.branch);
  if (!back) return std::unexpected(back.error());
  auto switched = run_git_env(state.root, {"switch", undo.branch});
  if (!switched) return std::unexpected(switched.error());
  if (switched->code != 0) return std::unexpected(git_failure(*switched, "git switch"));
  return kUndone;
}

// "stash pop" takes the newest entry, which is the one refs/stash names, so an entry stashed after
// the run makes the undo refuse. The hashes are compared as text, so the token needs the full one.
std::expected<std::string, std::string> undo_stash(const HeadState& state, const Undo& undo) {
  auto top = rev_parse_verify(state.root, "refs/stash");
  if (!top || *top != undo.after) return std::unexpected(kChanged);
  auto popped = run_git_env(state.root, {"stash", "pop"});
  if (!popped) return std::unexpected(popped.error());
  if (popped->code != 0) return std::unexpected(git_failure(*popped, "git stash pop"));
  return kUndone;
}

}  // namespace

// The state is read after the lock is taken, so the checks and the step see the same repository as
// far as other holders of the lock go. An unknown kind is refused before any step runs.
std::expected<std::string, std::string> git_undo(const std::string& cwd, const Undo& undo) {
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  auto lock = lock_repository(*root);
  HeadState state = head_state_at_root(*root, DirtyPaths::skip);
  if (operation_in_progress(state.root)) return std::unexpected("Finish or stop the one that is waiting first");
  std::expected<std::string, std::string> done;
  if (undo.kind == "keep" || undo.kind == "mixed") done = undo_reset(state, undo);
  else if (undo.kind == "ref") done = undo_ref(state, undo);
  else if (undo.kind == "switch") done = undo_switch(state, undo);
  else if (undo.kind == "stash") done = undo_stash(state, undo);
  else return std::unexpected(undo.kind + " can't be undone");
  if (done) log_line("gitops: undo " + undo.kind + " in " + state.root);
  return done;
}

}  // namespace hk::gitops
