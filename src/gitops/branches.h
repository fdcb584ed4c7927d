// branches.h: the branch side of the git view (git_branches, list_branches).
//
// Every recent local and remote-tracking branch with its tip, how far it is ahead of and
// behind the branch it is compared with, its upstream and the other worktree holding it; the
// set-aside entries; the remotes; the operation git left waiting. At most 60 branches are
// listed, plus the current one when it is older. Counting commits is the expensive part, so
// two process-wide caches keep the counts by pairs of commit hashes and the file counts of
// stash entries by hash: an entry never goes stale, a refresh after nothing changed counts
// nothing, and each cache is emptied whenever a store finds 4,096 entries in it. A count git
// cannot give is left out (null), never shown as 0. The whole answer of the last few
// repositories is kept too, each with a watch of the repository (repo_watch.h): a call that
// finds nothing changed since gives it again after looking up the top folder alone, without
// the status run of the dirty count, and any change lists afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json_record.h"

namespace hk::gitops {

/// Branches listed besides the current one.
inline constexpr std::size_t kBranchesListed = 60;
/// Entries a count cache holds before a store empties it.
inline constexpr std::size_t kCountCacheLimit = 4096;

struct BranchEntry {
  std::string name;  // "main", or "origin/main" for a remote-tracking branch
  bool remote = false;
  std::string tip;
  std::string short_tip;  // "short" in JSON
  bool current = false;
  std::string base;                       // what the counts compare against
  std::optional<std::uint32_t> incoming;  // commits on this branch that base lacks
  std::optional<std::uint32_t> outgoing;  // commits on base that this branch lacks
  std::optional<std::string> upstream;
  std::optional<std::string> elsewhere;  // the other worktree holding this local branch
};

constexpr auto json_record(std::type_identity<BranchEntry>) {
  return record("BranchEntry", field("name", &BranchEntry::name), field("remote", &BranchEntry::remote),
                field("tip", &BranchEntry::tip), field("short", &BranchEntry::short_tip),
                field("current", &BranchEntry::current), field("base", &BranchEntry::base),
                field("incoming", &BranchEntry::incoming), field("outgoing", &BranchEntry::outgoing),
                field("upstream", &BranchEntry::upstream), field("elsewhere", &BranchEntry::elsewhere));
}

struct StashInfo {
  std::string hash;
  std::uint32_t index = 0;
  std::string message;
  std::string from;
  std::uint32_t files = 0;
};

constexpr auto json_record(std::type_identity<StashInfo>) {
  return record("StashInfo", field("hash", &StashInfo::hash), field("index", &StashInfo::index),
                field("message", &StashInfo::message), field("from", &StashInfo::from),
                field("files", &StashInfo::files));
}

/// The waiting operation as the branch list shows it.
struct BusyInfo {
  std::string kind;
  std::string title;
  std::vector<std::string> files;
};

constexpr auto json_record(std::type_identity<BusyInfo>) {
  return record("BusyInfo", field("kind", &BusyInfo::kind), field("title", &BusyInfo::title),
                field("files", &BusyInfo::files));
}

struct BranchList {
  std::string root;
  std::string branch;
  std::string head;
  std::optional<std::string> upstream;
  bool pushed = false;
  std::uint32_t dirty = 0;
  std::vector<BranchEntry> branches;
  std::vector<StashInfo> stashes;
  std::optional<BusyInfo> busy;
  std::vector<std::string> remotes;
};

constexpr auto json_record(std::type_identity<BranchList>) {
  return record("BranchList", field("root", &BranchList::root), field("branch", &BranchList::branch),
                field("head", &BranchList::head), field("upstream", &BranchList::upstream),
                field("pushed", &BranchList::pushed), field("dirty", &BranchList::dirty),
                field("branches", &BranchList::branches), field("stashes", &BranchList::stashes),
                field("busy", &BranchList::busy), field("remotes", &BranchList::remotes));
}

/// The branch list of the repository holding cwd; fails with head_state's texts or the
/// error of the branch listing.
[[nodiscard]] std::expected<BranchList, std::string> list_branches(const std::string& cwd);
/// The stash entries of the repository at root, newest first; empty when git fails.
[[nodiscard]] std::vector<StashInfo> list_stashes(const std::string& root);
/// The branch a stash subject names and the message after it ("WIP on main: x" gives
/// "main" and "x").
[[nodiscard]] std::pair<std::string, std::string> stash_subject_parts(std::string_view subject);
/// The local branch a remote-tracking name stands for: the rest after the longest remote name
/// that prefixes it followed by "/" (after its first "/" when no remote does).
[[nodiscard]] std::string remote_branch_rest(std::string_view name, const std::vector<std::string>& remotes);

/// Entries in the two caches now; for tests.
[[nodiscard]] std::size_t ahead_behind_cache_size();
[[nodiscard]] std::size_t stash_files_cache_size();
/// Stores one count pair, emptying the cache first when it is full; for tests.
void store_ahead_behind(const std::string& key, std::uint32_t on_branch, std::uint32_t on_base);
/// Empties both caches and the kept answers; for tests.
void clear_branch_caches();

}  // namespace hk::gitops
