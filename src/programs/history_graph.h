// history_graph.h: the history of a project folder as a commit graph (git_tree).
//
// At most 400 commits of git's log in topological order with their parents and the refs that
// point at them, the current branch with its upstream and how far it is ahead and behind, and
// the repository's worktrees with their count of changed paths. A count that cannot be
// computed is null, never 0. Every git run is a read-only query.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace hk {

inline constexpr std::size_t kTreeCommitCap = 400;

struct TreeRef {
  std::string kind;  // "head", "detached", "branch", "tag" or "remote"
  std::string name;
  bool operator==(const TreeRef&) const = default;
};

struct TreeCommit {
  std::string hash;
  std::string short_hash;
  std::vector<std::string> parents;
  std::string author;
  std::string email;
  std::int64_t time = 0;
  std::string subject;
  std::vector<TreeRef> refs;
};

struct TreeWorktree {
  std::string path;
  std::string branch;
  std::string head;
  std::uint32_t dirty = 0;
  bool current = false;
};

struct GitTree {
  std::string root;
  std::string branch;
  std::string head;
  std::optional<std::string> upstream;
  std::optional<std::uint32_t> ahead = 0;   // null when the upstream's count failed
  std::optional<std::uint32_t> behind = 0;
  std::vector<TreeCommit> commits;
  std::vector<TreeWorktree> worktrees;
  bool clipped = false;
};

/// The reply object, keys in the interface's order.
[[nodiscard]] Json git_tree_json(const GitTree& tree);
/// One 0x1E-separated record of the log; nothing when it has fewer than 8 fields.
[[nodiscard]] std::optional<TreeCommit> parse_log_record(std::string_view record);
/// The refs of a %D text with full ref names; other items are left out.
[[nodiscard]] std::vector<TreeRef> parse_decorations(std::string_view text);
/// The graph of the repository holding cwd; all: every branch instead of HEAD's history.
[[nodiscard]] std::expected<GitTree, std::string> git_tree_blocking(const std::string& cwd, bool all);

}  // namespace hk
