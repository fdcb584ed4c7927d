/*
 * Asks git where a repository stands and puts set-aside changes back. The reads of one question
 * run side by side through run_all, each writing a variable of its own, and their results are
 * combined only after it returns. Most failed reads turn into an empty value instead of an error;
 * head_state itself fails only when no top folder is found. restore_set_aside is the one function
 * here that changes the repository, and it judges its second attempt by the state left behind, not
 * by an exit code.
 */
#include "gitops/repo_state.h"

#include <array>
#include <filesystem>

#include "core/runtime.h"
#include "core/text.h"
#include "gitops/workspace_git.h"
#include "programs/git_parsers.h"

namespace hk::gitops {
namespace fs = std::filesystem;
namespace {

// Resolves links and dots so that two spellings of one folder compare equal. The weak form also
// accepts a folder that is gone, as a listed worktree may be; on an error the path is compared as
// written.
std::vector<std::string> same_folder_parts(const std::string& path) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(path, ec);
  return path_parts(ec ? path : canonical.string());
}

struct OperationKind {
  const char* kind;
  const char* title;
};
constexpr OperationKind kRebase{"rebase", "A rebase is waiting for you"};
constexpr OperationKind kMerge{"merge", "A merge is waiting for you"};
constexpr OperationKind kPick{"pick", "Copying a commit is waiting for you"};
constexpr OperationKind kRevert{"revert", "A revert is waiting for you"};
constexpr OperationKind kConflict{"conflict", "Some files have conflicts"};

}  // namespace

std::vector<std::string> porcelain_paths(std::string_view output) {
  std::vector<std::string> paths;
  for (auto& entry : parse_porcelain_z(output)) paths.push_back(std::move(entry.path));
  return paths;
}

std::expected<HeadState, std::string> head_state(const std::string& dir, DirtyPaths dirty) {
  auto root = repo_root(dir);
  if (!root) return std::unexpected(root.error());
  return head_state_at_root(*root, dirty);
}

HeadState head_state_at_root(const std::string& top, DirtyPaths dirty) {
  // The three questions are independent reads, so they go side by side; the status over a
  // big work tree is by far the longest.
  HeadState state;
  // The pieces hold references to state, so it must outlive run_all. They need no lock, since each
  // fills a different member.
  std::vector<std::function<void()>> pieces = {
      [&] {
        // On a detached HEAD this command fails, which is what leaves the branch empty. Before the
        // first commit it still names the branch, while head stays empty.
        auto out = git_output(top, {"symbolic-ref", "--short", "-q", "HEAD"});
        state.branch = out ? trimmed(*out) : std::string();
      },
      [&] { state.head = rev_parse_verify(top, "HEAD").value_or(""); },
  };
  if (dirty == DirtyPaths::read) {
    pieces.push_back([&] {
      auto out = git_output(top, {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
      state.dirty = out ? porcelain_paths(*out) : std::vector<std::string>{};
    });
  }
  run_all(std::move(pieces));
  state.root = top;
  return state;
}

std::optional<OperationState> operation_in_progress(const std::string& dir) {
  // The order matters: git answers one line per name in the order asked, and the indexes of
  // present are read by position further down.
  static constexpr std::array<const char*, 5> kNames = {"rebase-merge", "rebase-apply", "MERGE_HEAD",
                                                        "CHERRY_PICK_HEAD", "REVERT_HEAD"};
  std::vector<std::string> files;
  std::array<bool, kNames.size()> present{};
  run_all({
      [&] { files = conflicted_files(dir); },
      [&] {
        std::vector<std::string> args = {"rev-parse"};
        for (const char* name : kNames) args.insert(args.end(), {"--git-path", name});
        auto out = git_output(dir, args);
        if (!out) return;
        auto lines = text_lines(*out);
        for (std::size_t i = 0; i < kNames.size() && i < lines.size(); ++i) {
          std::string path = trimmed(lines[i]);
          if (path.empty()) continue;
          // git may answer a path relative to the folder it ran in, so it is joined to dir and not
          // to this process's own folder.
          fs::path full = path.starts_with('/') ? fs::path(path) : fs::path(dir) / path;
          std::error_code ec;
          present[i] = fs::exists(full, ec);
        }
      },
  });
  const OperationKind* kind = nullptr;
  // The first match wins, and rebase has to lead: a rebase stopped at a commit can leave
  // CHERRY_PICK_HEAD too and would otherwise be reported as a copied commit. Bare conflicts come
  // last, for those that no state file explains, such as after a stash pop.
  if (present[0] || present[1]) kind = &kRebase;
  else if (present[2]) kind = &kMerge;
  else if (present[3]) kind = &kPick;
  else if (present[4]) kind = &kRevert;
  else if (!files.empty()) kind = &kConflict;
  if (!kind) return std::nullopt;
  return OperationState{kind->kind, kind->title, std::move(files)};
}

std::map<std::string, std::string> list_worktrees(const std::string& dir) {
  std::map<std::string, std::string> worktrees;
  // NUL-separated, so a folder name holding a line break still reads as one path; a block
  // ends at an empty record.
  auto out = git_output(dir, {"worktree", "list", "--porcelain", "-z"});
  if (!out) return worktrees;
  // dir has to be a worktree's top folder, since a subfolder would not compare equal and its own
  // worktree would be listed as another.
  auto own = same_folder_parts(dir);
  std::optional<std::string> path, branch;
  auto finish_block = [&] {
    // A detached or bare worktree has no branch record, so its block is dropped here. If two
    // worktrees name one branch, the first listed is kept.
    if (path && branch && same_folder_parts(*path) != own) worktrees.try_emplace(*branch, *path);
    path.reset(), branch.reset();
  };
  for (auto record : split(*out, '\0')) {
    if (record.empty()) {
      finish_block();
      continue;
    }
    if (record.starts_with("worktree ")) path = std::string(record.substr(9));
    else if (record.starts_with("branch refs/heads/")) branch = std::string(record.substr(18));
  }
  // Covers output that does not end with an empty record; after one that does, both values are
  // already reset and this adds nothing.
  finish_block();
  return worktrees;
}

std::optional<std::string> worktree_of_branch(const std::string& dir, const std::string& branch) {
  auto worktrees = list_worktrees(dir);
  if (auto it = worktrees.find(branch); it != worktrees.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> restore_set_aside(const std::string& dir) {
  // Popping without this check could take an entry the user made.
  if (!has_set_aside(dir)) return std::nullopt;
  // With --index, changes that were staged come back staged. When git refuses that, the plain pop
  // further down gives up the staging to get the contents back.
  auto popped = run_git(dir, {"stash", "pop", "--index"});
  if (!popped) popped = run_git(dir, {"stash", "pop"});
  // The entry stays where it is; without a word the user would think the changes gone.
  if (!popped) return popped.error() + ". " + std::string(kUnderSetAside);
  if (popped->code == 0) return std::nullopt;
  (void)run_git(dir, {"stash", "pop"});
  bool kept = has_set_aside(dir);
  auto conflicts = conflicted_files(dir);
  // An entry still there without any conflict means that the pop was refused.
  if (kept && conflicts.empty()) {
    return "Your uncommitted changes could not be put back. They are under Set aside";
  }
  // git keeps the entry when a pop ends in conflicts, so the user still has the whole copy while
  // resolving them.
  if (!conflicts.empty()) {
    return "Your uncommitted changes clashed with what came in. The files with conflicts are marked; the "
           "set-aside copy is kept";
  }
  return std::nullopt;
}

}  // namespace hk::gitops
