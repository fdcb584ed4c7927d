// commit_details.h: one commit, or the uncommitted changes, in detail (git_commit).
//
// A commit is diffed against its first parent (a root commit against the empty tree). The
// uncommitted changes list every changed path of the work tree, diff the tracked ones against
// HEAD (the empty tree before the first commit) and show new files as additions: one or two
// through "diff --no-index", more through a throw-away copy of the index in a private mkdtemp
// folder where they get intent-to-add entries, so the user's index is never touched. The
// patch is capped at kPatchCap bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "programs/git_parsers.h"

namespace hk {

struct CommitDetails {
  std::string root;
  std::string author;
  std::string email;
  std::int64_t time = 0;
  std::string body;
  std::vector<GitFile> files;
  std::string diff;
  bool clipped = false;
};

/// {"root","author","email","time","body","files","diff","clipped"} in that order.
[[nodiscard]] Json commit_details_json(const CommitDetails& details);
/// 4 to 64 hexadecimal digits.
[[nodiscard]] bool is_commit_hash(std::string_view hash);
/// The details of a commit, or of the uncommitted changes for an empty hash; fails with a
/// sentence for the user ("{} is not a commit hash", git's error text, …).
[[nodiscard]] std::expected<CommitDetails, std::string> git_commit_blocking(const std::string& cwd,
                                                                            const std::string& hash);

}  // namespace hk
