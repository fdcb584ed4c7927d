/*
 * Reports on, merges and deletes the git worktree of one task by running git and turning its
 * output into counts, file lists and refusal texts. The public commands copy the task's fields out
 * of the store by id, find the repository's top folder and gather a WorktreeState there. A check
 * that fails leaves its error text beside a zero count, and the command reading the state decides
 * whether that stops it. Merge and delete turn a running task away first, then take the repository
 * lock before gathering the state, so they act on what they checked.
 */
#include "tasks/worktrees.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "gitops/repo_lock.h"
#include "gitops/workspace_git.h"
#include "programs/git_runner.h"
#include "tasks/task_store.h"

namespace hk {
namespace {
namespace fs = std::filesystem;

const std::string kStillRunning = "The task is still running. Pause it or wait until it ends";
const std::string kNotOurs = "This worktree was not made by Harborkit, so it is left alone";

std::string_view file_word(std::uint32_t n) { return n == 1 ? "file" : "files"; }

// Lines with something on them; a failed git run is an error, never a count of 0.
std::expected<std::uint32_t, std::string> count_output_lines(const std::string& folder,
                                                             const std::vector<std::string>& args) {
  auto out = git_output(folder, args);
  if (!out) return std::unexpected(out.error());
  std::uint32_t n = 0;
  for (auto line : split(*out, '\n')) {
    if (!trim(line).empty()) ++n;
  }
  return n;
}

// The changed files of "diff --name-status -z" with the counts of the numstat record of the
// same path.
std::vector<GitFile> name_status_files(std::string_view out, const std::vector<NumstatLine>& numstat) {
  std::vector<std::pair<std::string, std::string>> pairs;
  auto fields = split(out, '\0');
  // Fields alternate between status and path: "M", "a.txt", "A", "b.txt" gives two pairs, each
  // stored path first. A last field without a partner is never read as a status.
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i].empty()) break;
    pairs.emplace_back(std::string(fields[i + 1]), std::string(fields[i].substr(0, 1)));
  }
  return merge_status_numstat(pairs, numstat);
}

// The worktree's folder with links and ".." resolved, when it lies strictly inside the
// configuration's "worktrees" folder; none for anything else, whatever its name says.
std::optional<fs::path> our_worktree_folder(const std::string& path, const fs::path& config_dir) {
  // Both paths must be anchored: a relative one would be resolved against the process's current
  // folder and could name something quite different.
  if (config_dir.empty() || !path.starts_with('/')) return std::nullopt;
  std::error_code ec;
  fs::path home = fs::weakly_canonical(config_dir / "worktrees", ec);
  if (ec) return std::nullopt;
  // The weak form also accepts a folder that is already gone, so the branch of a worktree deleted
  // by hand can still be cleaned up.
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  auto home_parts = path_parts(home.string());
  auto parts = path_parts(real.string());
  // Whole parts are compared, not characters, so "/c/worktrees-old/t1" does not pass for something
  // inside "/c/worktrees". The size test also refuses the "worktrees" folder itself, which would
  // take every task's worktree with it.
  if (parts.size() <= home_parts.size() || !std::equal(home_parts.begin(), home_parts.end(), parts.begin())) {
    return std::nullopt;
  }
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return std::nullopt;
  return real;
}

// The project may be a subfolder of its repository, so git is asked for the top folder; that path
// is what the other git calls run in and what the repository lock is taken on.
std::expected<std::string, std::string> project_root(const TaskWorktree& w) {
  std::error_code ec;
  if (!fs::is_directory(w.project, ec)) return std::unexpected(fmt::format("{} no longer exists", w.project));
  auto top = git_output(w.project, {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(git_error_text(top.error(), fmt::format("{} is not in a git repository", w.project)));
  return std::string(trim(*top));
}

// Fills in as much as git can tell; one failed check does not stop the later ones, except among
// the diffs. A missing branch returns early with ahead and behind at 0 and no count_error, so
// callers must look at branch_exists before they trust those counts.
WorktreeState state_in(const TaskWorktree& w, const std::string& root, bool with_changes) {
  WorktreeState s;
  WorktreeInfo& info = s.info;
  info.path = w.worktree;
  info.branch = w.branch;
  info.root = root;
  auto head = git_output(root, {"rev-parse", "--abbrev-ref", "HEAD"});
  info.base_head = head ? std::string(trim(*head)) : std::string();
  // A task without a recorded base is compared with whatever the repository has checked out now;
  // base and base_head are then equal, so the merge's check of the current branch passes.
  info.base = w.base ? *w.base : info.base_head;
  std::error_code ec;
  info.exists = fs::is_directory(w.worktree, ec);
  // The full ref name keeps a tag or remote branch with the same short name from counting as the
  // task's branch.
  info.branch_exists = git_output(root, {"rev-parse", "--verify", "--quiet", "refs/heads/" + w.branch}).has_value();
  if (info.exists) {
    auto dirty = count_output_lines(w.worktree, {"status", "--porcelain"});
    if (dirty) info.dirty = *dirty;
    else s.dirty_error = dirty.error();
  }
  // Untracked files are left out here but counted in the worktree above, where they are work that
  // a merge would miss and a delete would lose.
  auto base_dirty = count_output_lines(root, {"status", "--porcelain", "--untracked-files=no"});
  if (base_dirty) info.base_dirty = *base_dirty;
  else s.base_dirty_error = base_dirty.error();
  if (!info.branch_exists) return s;

  // The names come from tasks.json; after --end-of-options neither can pass for an option.
  const std::string range = info.base + "..." + w.branch;
  // With three dots and --left-right git prints the commits found only on the base, then those
  // found only on the branch: "2\t5" means behind 2 and ahead 5.
  auto counts = git_output(root, {"rev-list", "--left-right", "--count", "--end-of-options", range});
  if (!counts) {
    s.count_error = counts.error();
  } else {
    std::vector<std::uint32_t> numbers;
    for (auto piece : split(*counts, ' ')) {
      for (auto word : split(piece, '\t')) {
        std::string_view w_ = trim(word);
        std::uint32_t n = 0;
        auto [end, err] = std::from_chars(w_.data(), w_.data() + w_.size(), n);
        // from_chars stops at the first character that is not a digit, so the end is compared too:
        // "12" is taken, while "12x", an empty word or a number too big for 32 bits is skipped.
        if (!w_.empty() && err == std::errc() && end == w_.data() + w_.size()) numbers.push_back(n);
      }
    }
    if (!numbers.empty()) info.behind = numbers[0];
    if (numbers.size() > 1) info.ahead = numbers[1];
  }
  if (!with_changes) return s;

  // --no-renames matters to name_status_files: a rename record would carry two paths and shift
  // each later status and path by one. The other two options keep the user's colour and external
  // diff settings out of the text.
  const std::vector<std::string> diff = {"diff", "--no-color", "--no-ext-diff", "--no-renames"};
  // Puts the extra options before the range, as --end-of-options requires. For a diff, three dots
  // mean from the merge base to the branch, so newer commits on the base do not show up as
  // changes; the closing "--" keeps the range from being read as a path.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = diff;
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"--end-of-options", range, "--"});
    return args;
  };
  // A diff that cannot be read is reported, never shown as "no changes".
  auto failed = [&](std::string error) {
    // Returns a copy of the state gathered so far, so the counts read before the failed diff still
    // reach the caller.
    s.diff_error = std::move(error);
    return s;
  };
  auto numstat = git_output(root, with({"--numstat", "-z"}));
  if (!numstat) return failed(numstat.error());
  auto names = git_output(root, with({"--name-status", "-z"}));
  if (!names) return failed(names.error());
  info.files = name_status_files(*names, collect_numstat_z(*numstat));
  GitRunOptions options;
  // Tells git to skip optional locks, such as the one for refreshing the index, so that reading a
  // diff does not get in the way of another git command.
  options.env = {{"GIT_OPTIONAL_LOCKS", "0"}};
  options.label = "worktree";
  options.query = true;
  // Only a little more than what is shown is kept, so a huge diff costs no memory.
  options.keep_out = kPatchCap + 4;
  auto patch = run_git_with(root, with({}), options);
  if (!patch) return failed(patch.error());
  // A git that ran but ended with an error still comes back as a value here, so the exit code
  // needs its own check.
  if (patch->code != 0) return failed(git_error_text(patch->err, "git diff failed"));
  info.diff = std::move(patch->out);
  info.clipped = cut_patch(info.diff);
  return s;
}

// True when the folder's ".git" file points into this repository's worktree records: the
// folder was made as one of its worktrees, even though git no longer lists it.
bool was_worktree_of(const std::string& root, const fs::path& folder) {
  std::error_code ec;
  const fs::path dot_git = folder / ".git";
  // In a linked worktree ".git" is a small text file, while an ordinary clone has a folder there.
  // A symbolic link is not followed, and the size limit keeps a large file from being read.
  if (!fs::is_regular_file(fs::symlink_status(dot_git, ec)) || fs::file_size(dot_git, ec) > 4096 || ec) return false;
  auto text = read_file(dot_git);
  if (!text) return false;
  std::string_view line = trim(std::string_view(*text).substr(0, text->find('\n')));
  if (!line.starts_with("gitdir:")) return false;
  fs::path gitdir(std::string(trim(line.substr(7))));
  // A relative gitdir counts from the folder that holds the ".git" file, not from the process's
  // current folder.
  if (gitdir.is_relative()) gitdir = folder / gitdir;
  // The common dir is the one shared by all worktrees, so this also holds when root is itself a
  // linked worktree. Git may answer with a relative ".git", which is joined to root below.
  auto common = git_output(root, {"rev-parse", "--git-common-dir"});
  if (!common) return false;
  fs::path records(std::string(trim(*common)));
  if (records.is_relative()) records = fs::path(root) / records;
  // "gitdir: /r/.git/worktrees/t1" has the parent "/r/.git/worktrees", which must equal the common
  // dir "/r/.git" plus "worktrees". The weak form is needed because the record "t1" may already be
  // gone.
  fs::path a = fs::weakly_canonical(gitdir.parent_path(), ec);
  if (ec) return false;
  fs::path b = fs::weakly_canonical(records / "worktrees", ec);
  return !ec && a == b;
}

// A failed git call comes back as an error and not as false, so that "unknown" is not mistaken for
// "not listed".
std::expected<bool, std::string> listed(const std::string& root, const fs::path& folder) {
  return parse_worktree_list(git_output(root, {"worktree", "list", "--porcelain"}), folder.string());
}

}  // namespace

// Everything is copied while the store is locked, so the caller can run slow git commands without
// holding it. The running flag is therefore the state at this moment, and a missing base stays
// unset for state_in to fill in.
std::expected<TaskWorktree, std::string> find_task_worktree(const std::string& id) {
  auto store = lock_tasks();
  auto it = std::find_if(store->tasks.begin(), store->tasks.end(), [&](const Task& t) { return t.id == id; });
  if (it == store->tasks.end()) return std::unexpected("This task no longer exists");
  if (!it->worktree || !it->branch) return std::unexpected("This task has no worktree of its own");
  return TaskWorktree{*it->worktree, *it->branch, it->project, it->title, it->base, it->state == "running"};
}

// Takes no repository lock, as it only reads, and asks for the changed files and the diff as well,
// which merge and delete skip.
std::expected<WorktreeState, std::string> worktree_state(const TaskWorktree& w) {
  auto root = project_root(w);
  if (!root) return std::unexpected(root.error());
  return state_in(w, *root, true);
}

std::expected<bool, std::string> parse_worktree_list(const std::expected<std::string, std::string>& list,
                                                     const std::string& folder) {
  if (!list) return std::unexpected(list.error());
  const auto wanted = path_parts(folder);
  for (auto line : split(*list, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Each entry begins with a line such as "worktree /c/worktrees/t1"; the HEAD and branch lines
    // after it are skipped. The prefix is 9 characters long, hence the substr(9) below.
    if (!line.starts_with("worktree ")) continue;
    if (path_parts(line.substr(9)) == wanted) return true;
  }
  return false;
}

std::expected<WorktreeInfo, std::string> worktree_info(const std::string& id) {
  auto w = find_task_worktree(id);
  if (!w) return std::unexpected(w.error());
  auto state = worktree_state(*w);
  if (!state) return std::unexpected(state.error());
  // Counts and changes that could not be read are said so instead of being shown as none.
  if (state->count_error || state->diff_error) {
    return std::unexpected(fmt::format("Could not compare {} with {}: {}", w->branch, state->info.base,
                                       state->count_error ? *state->count_error : *state->diff_error));
  }
  return std::move(state->info);
}

std::expected<MergeResult, std::string> merge_worktree(const std::string& id) {
  auto w = find_task_worktree(id);
  if (!w) return std::unexpected(w.error());
  if (w->running) return std::unexpected(kStillRunning);
  auto root = project_root(*w);
  if (!root) return std::unexpected(root.error());
  // Every check and the merge itself see the repository as no other step of ours changes it.
  auto held = gitops::lock_repository(*root);
  const WorktreeState s = state_in(*w, *root, false);
  const WorktreeInfo& info = s.info;
  // This comes before the counts: without a branch ahead is 0 with no error, and the user would
  // wrongly be told that there is nothing to merge.
  if (!info.branch_exists) return std::unexpected(fmt::format("The branch {} no longer exists", w->branch));
  if (s.count_error) {
    return std::unexpected(fmt::format("Could not check which commits of {} are not on {}: {}", w->branch, info.base,
                                       *s.count_error));
  }
  if (info.ahead == 0) {
    return std::unexpected(fmt::format("Nothing to merge: everything on {} is already on {}", w->branch, info.base));
  }
  if (s.dirty_error) {
    return std::unexpected(fmt::format("Could not check the worktree {} for uncommitted files: {}", w->worktree,
                                       *s.dirty_error));
  }
  if (info.dirty != 0) {
    return std::unexpected(fmt::format(
        "The worktree has {} uncommitted {}. Commit them first, or they stay out of the merge", info.dirty,
        file_word(info.dirty)));
  }
  // git merge changes whatever branch is checked out in the repository folder, so that has to be
  // the base.
  if (info.base_head != info.base) {
    return std::unexpected(
        fmt::format("{} is on {}, not {}. Switch it to {} first", *root, info.base_head, info.base, info.base));
  }
  if (s.base_dirty_error) {
    return std::unexpected(fmt::format("Could not check {} for changed files: {}", *root, *s.base_dirty_error));
  }
  if (info.base_dirty != 0) {
    return std::unexpected(
        fmt::format("{} has {} changed {}. Commit or stash them first", *root, info.base_dirty, file_word(info.base_dirty)));
  }

  // Behind 0 means the base has no commit that the branch lacks, so its ref can simply move
  // forward. Behind 0 and ahead 3 fast-forwards; behind 2 and ahead 3 makes a merge commit.
  const bool fast_forward = info.behind == 0;
  // A merge the user left waiting is theirs; only a merge this command began is aborted.
  const bool merge_waiting = gitops::rev_parse_verify(*root, "MERGE_HEAD").has_value();
  std::vector<std::string> args = fast_forward
      ? std::vector<std::string>{"merge", "--ff-only", "--end-of-options", w->branch}
      : std::vector<std::string>{"merge", "--no-ff", "--no-edit", "-m",
                                 fmt::format("Merge {}: {}", w->branch, w->title), "--end-of-options", w->branch};
  auto merged = gitops::run_git_env(*root, args);
  if (!merged) return std::unexpected(merged.error());
  if (merged->code != 0) {
    // Must be read before the abort, which clears the unmerged entries from the index. At most
    // five paths are named, to keep the message short.
    auto conflicts = gitops::conflicted_files(*root);
    if (conflicts.size() > 5) conflicts.resize(5);
    if (!merge_waiting) (void)gitops::run_git_env(*root, {"merge", "--abort"});
    log_line(fmt::format("worktrees: merging {} into {} failed, aborted", w->branch, info.base));
    if (!conflicts.empty()) {
      std::string paths;
      for (const auto& p : conflicts) paths += (paths.empty() ? "" : ", ") + p;
      return std::unexpected(fmt::format(
          "Merging {} into {} has conflicts in {}. Nothing changed; merge it in Terminal to resolve them", w->branch,
          info.base, paths));
    }
    return std::unexpected(fmt::format("git merge failed: {}", merged->err));
  }
  // HEAD is now the merged state: the branch's own last commit after a fast-forward, the new merge
  // commit otherwise.
  auto hash = git_output(*root, {"rev-parse", "--short", "HEAD"});
  if (!hash) return std::unexpected(hash.error());
  auto subject = git_output(*root, {"log", "-1", "--format=%s"});
  if (!subject) return std::unexpected(subject.error());
  log_line(fmt::format("worktrees: merged {} into {} in {} ({})", w->branch, info.base, *root,
                       fast_forward ? "fast-forward" : "merge commit"));
  return MergeResult{std::string(trim(*hash)), std::string(trim(*subject)), fast_forward};
}

// Force skips the refusals over uncommitted files and unmerged commits, including checks that
// failed, but not those for a running task or a folder outside the configuration's worktrees.
std::expected<void, std::string> delete_worktree(const std::string& id, bool force) {
  auto w = find_task_worktree(id);
  if (!w) return std::unexpected(w.error());
  if (w->running) return std::unexpected(kStillRunning);
  fs::path config_dir;
  {
    // The inner block lets the store's lock go before the git calls and the wait for the
    // repository lock.
    auto store = lock_tasks();
    config_dir = store->config_dir;
  }
  auto folder = our_worktree_folder(w->worktree, config_dir);
  if (!folder) return std::unexpected(kNotOurs);
  auto root = project_root(*w);
  if (!root) return std::unexpected(root.error());
  auto held = gitops::lock_repository(*root);
  const WorktreeState s = state_in(*w, *root, false);
  const WorktreeInfo& info = s.info;
  if (!force) {
    if (s.dirty_error) {
      return std::unexpected(fmt::format("Could not check the worktree {} for uncommitted files: {}", w->worktree,
                                         *s.dirty_error));
    }
    if (info.dirty != 0) {
      return std::unexpected(fmt::format("The worktree has {} uncommitted {}", info.dirty, file_word(info.dirty)));
    }
    if (info.branch_exists && s.count_error) {
      return std::unexpected(fmt::format("Could not check which commits of {} are not on {}: {}", w->branch,
                                         info.base, *s.count_error));
    }
    if (info.branch_exists && info.ahead != 0) {
      return std::unexpected(fmt::format("{} has {} {} that {} not on {}", w->branch, info.ahead,
                                         info.ahead == 1 ? "commit" : "commits", info.ahead == 1 ? "is" : "are",
                                         info.base));
    }
  }

  // Holds the message about a folder that could not be deleted, so that the branch is still
  // removed before the command reports it.
  std::optional<std::string> pending;
  std::error_code ec;
  if (fs::is_directory(*folder, ec)) {
    std::vector<std::string> args{"worktree", "remove"};
    // Without the flag git refuses a worktree with modified or untracked files itself, which also
    // covers a file changed after the count above.
    if (force) args.push_back("--force");
    args.push_back(folder->string());
    auto removed = git_output(*root, args);
    if (!removed) {
      // Git can fail because its record of the worktree is already gone while the folder remains.
      // Only when the list is readable, lacks the folder, and the folder's ".git" file points back
      // to this repository is it deleted directly.
      auto still = listed(*root, *folder);
      // A folder git still lists, or one that was never this repository's worktree, is left
      // as it is.
      if (!still || *still || !was_worktree_of(*root, *folder)) return std::unexpected(removed.error());
      (void)git_output(*root, {"worktree", "prune"});
      fs::remove_all(*folder, ec);
      if (ec) {
        log_line(fmt::format("worktrees: {} is no longer a worktree, but its folder can't be deleted: {}",
                             folder->string(), ec.message()));
        pending = fmt::format("The folder {} is in use by another program. Close it there and delete the folder",
                              folder->string());
      }
    }
  } else {
    (void)git_output(*root, {"worktree", "prune"});
  }
  // Has to follow the worktree's removal or prune, since git will not delete a branch that a
  // listed worktree has checked out. -D is used because the commits were already compared with the
  // task's base, while -d would measure against the upstream or HEAD.
  if (info.branch_exists) {
    if (auto gone = git_output(*root, {"branch", "-D", "--end-of-options", w->branch}); !gone) {
      return std::unexpected(gone.error());
    }
  }
  if (pending) return std::unexpected(*pending);
  log_line(fmt::format("worktrees: deleted {} and its branch {}", w->worktree, w->branch));
  return {};
}

}  // namespace hk
