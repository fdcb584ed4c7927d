#include "gitops/branches.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "core/runtime.h"
#include "core/text.h"
#include "gitops/repo_state.h"
#include "gitops/repo_watch.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace {

// A process-wide map of counts keyed by commit hashes. The lock is held for one lookup pass
// or one store and never while git runs, so two calls may count one pair at the same time;
// the later store writes the same value again.
template <class Value>
class CountCache {
 public:
  std::optional<Value> find(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
  }
  void store(const std::string& key, Value value) {
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCountCacheLimit) entries_.clear();
    entries_.insert_or_assign(key, value);
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  std::mutex mutex_;  // guards entries_; no other lock is taken while it is held
  std::unordered_map<std::string, Value> entries_;
};

using Counts = std::pair<std::uint32_t, std::uint32_t>;  // (only on the branch, only on the base)

CountCache<Counts>& ahead_behind_cache() {
  static CountCache<Counts> cache;
  return cache;
}

CountCache<std::uint32_t>& stash_files_cache() {
  static CountCache<std::uint32_t> cache;
  return cache;
}

// git programs known to lack the "ahead-behind" format atom (older than 2.41), so a refresh
// does not start a run that is bound to fail before counting each branch itself.
struct MissingAtom {
  std::mutex mutex;  // guards programs
  std::set<std::string> programs;
};
MissingAtom& missing_atom() {
  static MissingAtom m;
  return m;
}

std::string count_key(const std::string& root, const std::string& base_tip, const std::string& tip) {
  std::string key = root;
  key += '\0';
  key += base_tip;
  key += '\0';
  key += tip;
  return key;
}

std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The two white-space-separated numbers of a count output, or none.
std::optional<Counts> two_numbers(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  if (words.size() < 2) return std::nullopt;
  auto first = read_u32(words[0]), second = read_u32(words[1]);
  if (!first || !second) return std::nullopt;
  return Counts{*first, *second};
}

struct Listed {
  std::string name;
  bool remote = false;
  std::string tip, short_tip;
  std::optional<std::string> upstream;
};

std::vector<Listed> read_listing(std::string_view output, std::unordered_map<std::string, std::string>& local_tips) {
  std::vector<Listed> listed;
  for (auto line : text_lines(output)) {
    auto fields = split(line, '\x1f');
    if (fields.size() < 4 || fields[0].size() < 11) continue;
    std::string_view ref = fields[0];
    Listed branch;
    if (ref.starts_with("refs/heads/")) {
      branch.name = std::string(ref.substr(11));
      local_tips.try_emplace(branch.name, std::string(fields[1]));
    } else if (ref.starts_with("refs/remotes/") && ref.size() >= 13) {
      branch.name = std::string(ref.substr(13));
      branch.remote = true;
      // A remote's default-branch pointer is an alias, not a branch.
      if (branch.name.size() >= 5 && branch.name.ends_with("/HEAD")) continue;
    } else {
      continue;
    }
    branch.tip = std::string(fields[1]);
    branch.short_tip = std::string(fields[2]);
    if (!fields[3].empty()) branch.upstream = std::string(fields[3]);
    listed.push_back(std::move(branch));
  }
  return listed;
}

// One run for all branches compared with HEAD, on a git that has the "ahead-behind" atom.
// Stores what it counted; on a git that lacks the atom (older than 2.41) it stores nothing and
// remembers not to try again.
void count_against_head(const std::string& root, const std::string& head, const std::vector<const BranchEntry*>& rows) {
  std::string program = git_program();
  {
    auto& m = missing_atom();
    std::lock_guard lock(m.mutex);
    if (m.programs.contains(program)) return;
  }
  std::vector<std::string> args = {"for-each-ref", "--format=%(objectname)%1f%(ahead-behind:" + head + ")"};
  for (const auto* row : rows) args.push_back((row->remote ? "refs/remotes/" : "refs/heads/") + row->name);
  GitRunOptions options;
  options.env = {{"GIT_OPTIONAL_LOCKS", "0"}};
  options.query = true;
  auto out = run_git_with(root, args, options);
  if (!out) return;
  if (out->code != 0) {
    if (out->err.find("ahead-behind") != std::string::npos) {
      auto& m = missing_atom();
      std::lock_guard lock(m.mutex);
      m.programs.insert(program);
    }
    return;
  }
  for (auto line : text_lines(out->out)) {
    auto sep = line.find('\x1f');
    if (sep == std::string_view::npos) continue;
    auto counts = two_numbers(line.substr(sep + 1));
    if (!counts) continue;
    ahead_behind_cache().store(count_key(root, head, std::string(line.substr(0, sep))), *counts);
  }
}

// Counts each missing pair with its own "rev-list --left-right --count", a few side by side.
void count_ranges(const std::string& root, const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i = next++; i < pairs.size(); i = next++) {
      const auto& [base_tip, tip] = pairs[i];
      auto out = git_output(root, {"rev-list", "--left-right", "--count", base_tip + "..." + tip, "--"});
      if (!out) continue;
      auto counts = two_numbers(*out);  // left: only on the base; right: only on the branch
      if (!counts) continue;
      ahead_behind_cache().store(count_key(root, base_tip, tip), Counts{counts->second, counts->first});
    }
  };
  std::vector<std::function<void()>> workers(std::min<std::size_t>(pairs.size(), 4), worker);
  run_all(std::move(workers));
}

// Gives each non-current row its counts against its base, counting only the pairs of tips
// the cache does not hold yet.
void fill_counts(const std::string& root, const std::string& head, const std::vector<std::string>& base_tips,
                 std::vector<BranchEntry>& rows) {
  std::vector<const BranchEntry*> against_head;
  std::vector<std::pair<std::string, std::string>> ranges;
  std::set<std::string> asked;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].current) continue;
    std::string key = count_key(root, base_tips[i], rows[i].tip);
    if (ahead_behind_cache().find(key) || !asked.insert(key).second) continue;
    if (base_tips[i] == head) against_head.push_back(&rows[i]);
    else ranges.emplace_back(base_tips[i], rows[i].tip);
  }
  if (!against_head.empty()) count_against_head(root, head, against_head);
  // Rows the batch run did not count (all of them, on a git without the atom) are counted
  // one by one.
  for (const auto* row : against_head) {
    if (!ahead_behind_cache().find(count_key(root, head, row->tip))) ranges.emplace_back(head, row->tip);
  }
  count_ranges(root, ranges);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].current) continue;
    if (auto counts = ahead_behind_cache().find(count_key(root, base_tips[i], rows[i].tip))) {
      rows[i].incoming = counts->first;
      rows[i].outgoing = counts->second;
    }
  }
}

std::uint32_t stash_file_count(const std::string& root, const std::string& hash) {
  std::string key = root + '\0' + hash;
  if (auto cached = stash_files_cache().find(key)) return *cached;
  auto out = git_output(root, {"stash", "show", "--include-untracked", "--name-only", "-z", hash});
  if (!out) out = git_output(root, {"stash", "show", "--name-only", "-z", hash});
  if (!out) return 0;
  std::uint32_t files = 0;
  for (auto piece : split(*out, '\0')) files += !piece.empty();
  stash_files_cache().store(key, files);
  return files;
}

}  // namespace

std::pair<std::string, std::string> stash_subject_parts(std::string_view subject) {
  auto colon = subject.find(": ");
  if (colon == std::string_view::npos) return {"", std::string(subject)};
  std::string_view from = subject.substr(0, colon);
  while (from.starts_with("On ")) from.remove_prefix(3);
  while (from.starts_with("WIP on ")) from.remove_prefix(7);
  return {std::string(from), std::string(subject.substr(colon + 2))};
}

std::string remote_branch_rest(std::string_view name, const std::vector<std::string>& remotes) {
  std::size_t longest = 0;
  bool found = false;
  for (const auto& remote : remotes) {
    if (remote.size() >= longest && name.size() > remote.size() && name.starts_with(remote) &&
        name[remote.size()] == '/') {
      longest = remote.size();
      found = true;
    }
  }
  if (found) return std::string(name.substr(longest + 1));
  auto slash = name.find('/');
  return slash == std::string_view::npos ? std::string() : std::string(name.substr(slash + 1));
}

std::vector<StashInfo> list_stashes(const std::string& root) {
  std::vector<StashInfo> stashes;
  auto out = git_output(root, {"stash", "list", "--format=%H%x1f%gd%x1f%gs"});
  if (!out) return stashes;
  for (auto line : text_lines(*out)) {
    auto first = line.find('\x1f');
    if (first == std::string_view::npos) continue;
    auto second = line.find('\x1f', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view index = line.substr(first + 1, second - first - 1);
    while (index.starts_with("stash@{")) index.remove_prefix(7);
    while (index.ends_with('}')) index.remove_suffix(1);
    auto number = read_u32(index);
    if (!number || index.starts_with('+')) continue;
    StashInfo stash;
    stash.hash = std::string(line.substr(0, first));
    stash.index = *number;
    std::tie(stash.from, stash.message) = stash_subject_parts(line.substr(second + 1));
    stashes.push_back(std::move(stash));
  }
  // Counting the files of entries not seen before takes one run each.
  for (auto& stash : stashes) stash.files = stash_file_count(root, stash.hash);
  return stashes;
}

namespace {

// Fills the rows of the list from the ref listing, with each row's counts against its base.
void fill_rows(const std::string& root, const std::string& listing, const std::vector<std::string>& remotes,
               const std::map<std::string, std::string>& worktrees, const HeadState& state, BranchList& list) {
  list.root = root;
  list.branch = state.branch;
  list.head = state.head;
  list.dirty = static_cast<std::uint32_t>(state.dirty.size());
  list.remotes = remotes;

  std::unordered_map<std::string, std::string> local_tips;
  auto listed = read_listing(listing, local_tips);
  std::vector<std::string> base_tips;  // beside each row, the commit its counts compare against
  std::size_t others = 0;
  for (auto& branch : listed) {
    bool current = !branch.remote && !state.branch.empty() && branch.name == state.branch;
    if (!current && others >= kBranchesListed) continue;
    if (!current) ++others;
    BranchEntry entry;
    entry.name = std::move(branch.name);
    entry.remote = branch.remote;
    entry.tip = std::move(branch.tip);
    entry.short_tip = std::move(branch.short_tip);
    entry.current = current;
    entry.upstream = std::move(branch.upstream);
    entry.base = state.branch.empty() ? "HEAD" : state.branch;
    std::string base_tip = state.head;
    if (entry.remote) {
      std::string rest = remote_branch_rest(entry.name, remotes);
      if (auto it = local_tips.find(rest); !rest.empty() && it != local_tips.end()) {
        entry.base = rest;
        base_tip = it->second;
      }
    }
    if (!entry.remote && !current) {
      if (auto it = worktrees.find(entry.name); it != worktrees.end()) entry.elsewhere = it->second;
    }
    if (current || state.head.empty()) entry.incoming = entry.outgoing = 0;
    list.branches.push_back(std::move(entry));
    base_tips.push_back(std::move(base_tip));
  }

  if (!state.head.empty()) fill_counts(root, state.head, base_tips, list.branches);
}

// The last answer of each repository with the watch that vouches for it. The status run
// behind the dirty count takes most of a listing on a big work tree, so an answer is given
// again as long as its watch saw nothing change; the first change makes the next call list
// afresh. The lock is held for a lookup or a store, never while git runs or a tree is walked.
struct KeptList {
  BranchList list;
  std::unique_ptr<RepoWatch> watch;
  std::uint64_t used = 0;
};

class KeptLists {
 public:
  std::optional<BranchList> find(const std::string& root) {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(root);
    if (it == kept_.end()) return std::nullopt;
    if (it->second.watch->changed()) {
      kept_.erase(it);
      return std::nullopt;
    }
    it->second.used = ++clock_;
    return it->second.list;
  }
  void store(const std::string& root, const BranchList& list, std::unique_ptr<RepoWatch> watch) {
    std::lock_guard lock(mutex_);
    // A few repositories at a time are kept; the one asked for longest ago makes room.
    if (!kept_.contains(root) && kept_.size() >= kKeptRepositories) {
      auto oldest = kept_.begin();
      for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->second.used < oldest->second.used) oldest = it;
      }
      kept_.erase(oldest);
    }
    kept_.insert_or_assign(root, KeptList{list, std::move(watch), ++clock_});
  }
  // A repository that could not be watched (too many folders, or the system's watches are
  // used up) is not walked again on each call: only every kRetryAfter calls.
  bool worth_watching(const std::string& root) {
    std::lock_guard lock(mutex_);
    auto it = refused_.find(root);
    if (it == refused_.end()) return true;
    if (++it->second < kRetryAfter) return false;
    refused_.erase(it);
    return true;
  }
  void refused(const std::string& root) {
    std::lock_guard lock(mutex_);
    if (refused_.size() >= kCountCacheLimit) refused_.clear();
    refused_.insert_or_assign(root, 0);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    kept_.clear();
    refused_.clear();
  }

 private:
  static constexpr std::size_t kKeptRepositories = 8;
  static constexpr int kRetryAfter = 32;
  std::mutex mutex_;  // guards kept_, refused_ and clock_; no other lock is taken while it is held
  std::unordered_map<std::string, KeptList> kept_;
  std::unordered_map<std::string, int> refused_;  // calls since the watch was refused
  std::uint64_t clock_ = 0;
};

KeptLists& kept_lists() {
  static KeptLists kept;
  return kept;
}

std::expected<BranchList, std::string> list_branches_afresh(const std::string& root);

}  // namespace

std::expected<BranchList, std::string> list_branches(const std::string& cwd) {
  auto found = repo_root(cwd);
  if (!found) return std::unexpected(found.error());
  const std::string root = *found;
  if (auto kept = kept_lists().find(root)) return std::move(*kept);
  // The watch starts before anything is read, so a change made while the list is built
  // shows in the next call.
  std::unique_ptr<RepoWatch> watch;
  if (kept_lists().worth_watching(root)) {
    watch = RepoWatch::start(root);
    if (!watch) kept_lists().refused(root);
  }
  auto list = list_branches_afresh(root);
  if (list && watch) kept_lists().store(root, *list, std::move(watch));
  return list;
}

namespace {

std::expected<BranchList, std::string> list_branches_afresh(const std::string& root) {
  // Everything below reads only; the independent runs go side by side, and the status of
  // head_state, the longest over a big work tree, overlaps all of them.
  std::expected<std::string, std::string> listing;
  std::vector<std::string> remotes;
  decltype(list_worktrees(root)) worktrees;
  HeadState state;
  BranchList list;
  // The rows and their counts need the listing and the head state; the stashes, the
  // operation in progress and whether HEAD is on a remote need neither, so they overlap them.
  run_all({
      [&] {
        run_all({
            [&] { state = head_state_at_root(root); },
            [&] {
              listing = git_output(root, {"for-each-ref", "--sort=-committerdate",
                                          "--format=%(refname)%1f%(objectname)%1f%(objectname:short)%1f%(upstream:short)",
                                          "refs/heads", "refs/remotes"});
            },
            [&] { worktrees = list_worktrees(root); },
            [&] {
              if (auto out = git_output(root, {"remote"})) {
                for (auto line : text_lines(*out)) {
                  if (!line.empty()) remotes.emplace_back(line);
                }
              }
            },
        });
        if (listing) fill_rows(root, *listing, remotes, worktrees, state, list);
      },
      [&] { list.stashes = list_stashes(root); },
      [&] {
        if (auto busy = operation_in_progress(root)) list.busy = BusyInfo{busy->kind, busy->title, std::move(busy->conflicts)};
      },
      [&] {
        auto head = rev_parse_verify(root, "HEAD").value_or("");
        if (!head.empty()) list.pushed = refs_containing(root, head);
      },
  });
  if (!listing) return std::unexpected(listing.error());

  for (const auto& entry : list.branches) {
    if (entry.current) {
      list.upstream = entry.upstream;
      break;
    }
  }
  return list;
}

}  // namespace

std::size_t ahead_behind_cache_size() { return ahead_behind_cache().size(); }
std::size_t stash_files_cache_size() { return stash_files_cache().size(); }
void store_ahead_behind(const std::string& key, std::uint32_t on_branch, std::uint32_t on_base) {
  ahead_behind_cache().store(key, Counts{on_branch, on_base});
}
void clear_branch_caches() {
  ahead_behind_cache().clear();
  stash_files_cache().clear();
  kept_lists().clear();
}

}  // namespace hk::gitops
