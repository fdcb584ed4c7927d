// index_handover.h: the temporary index of a one-owner commit becomes the real index.
//
// After a commit of one owner's lines, the real index must hold the new commit's content for
// the chosen files and stay as it was for everything else. When nothing else was staged, the
// temporary index the commit was made from is exactly that, with every cached file state
// fresh, so it can take the real index's place instead of git rewriting the real index once
// more. It does so only when that is certainly right: the real index must be byte for byte
// the one the temporary index was copied from, the lock git itself takes on the index must be
// free, and the repository must not keep its index in parts (a split index refers to files
// the copy would not own). Otherwise nothing is touched and the caller updates the chosen
// files the ordinary way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace hk::owners {

/// The real index as it was when the temporary index was copied from it. git replaces the
/// index by renaming a new file over it, so any write gives it another inode and change time.
struct IndexStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const IndexStamp& other) const = default;
};

struct IndexSeed {
  std::string path;   // the real index file
  std::string bytes;  // its whole content at that moment
  IndexStamp stamp;   // the file it was read from
};

/// Reads the real index of the repository whose index file is at path; none when it cannot be
/// read as a regular file.
[[nodiscard]] std::optional<IndexSeed> read_index_seed(const std::string& path);
/// Writes the seed's bytes as a new file at path (never over an existing one or through a
/// link); false when that fails, leaving no partial file behind.
[[nodiscard]] bool write_index_copy(const std::string& path, const IndexSeed& seed);
/// Puts the temporary index in the real one's place under git's index lock; false (and
/// nothing changed) when the real index was written since the seed, the lock is taken, the index is
/// split, or any step fails.
[[nodiscard]] bool hand_over_index(const std::string& temporary, const IndexSeed& seed);

}  // namespace hk::owners
