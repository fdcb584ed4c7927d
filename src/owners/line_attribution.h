// line_attribution.h: who wrote every uncommitted line of a repository.
//
// lines_by_owner reads every change of the working tree against HEAD (staged or not), cuts it
// into files, hunks and lines, has each line attributed to the session that wrote it or to
// nobody, and gathers the per-owner groups with what a one-owner commit needs. git is asked
// per chunk of 500 changed files in a handful of runs: one listing of HEAD, one batch of HEAD
// blobs, the batched diffs and counts; a file is read on its own only when a batch fails.
// Files over 20 MiB, binary files, folders and links are not split into lines: they go whole
// to one owner. A file that exists but cannot be read is left out (and logged), never taken
// as deleted. Nothing is cached between calls and no lock is taken.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "owners/owner_groups.h"
#include "owners/owner_patches.h"
#include "owners/transcript_edits.h"

namespace hk::owners {

inline constexpr std::size_t kStatusChunk = 500;
inline constexpr std::string_view kNoCommits = "This repository has no commits yet";

/// The ownership view and what a commit of one owner's lines needs.
struct AttributedLines {
  PendingLines view;
  NewTexts new_texts;
  std::map<std::string, std::string> modes;  // path to git mode, for every file read
  // From the same status run: every path whose index differs from HEAD (both paths of a
  // staged rename), sorted, and whether any path is unmerged.
  std::vector<std::string> staged;
  bool unmerged = false;
};

/// Attributes every uncommitted line of the repository at root. Fails only with "This
/// repository has no commits yet" or the status run's error text.
[[nodiscard]] std::expected<AttributedLines, std::string> lines_by_owner(const std::string& root,
                                                                         const std::vector<SessionEdits>& sessions);

}  // namespace hk::owners
