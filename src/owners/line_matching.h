// line_matching.h: which session wrote each changed line of one text file.
//
// Every recorded edit of the file is compared with every hunk, line by line (a longest common
// subsequence after stripping the common ends, or a linear scan when the middles are large),
// so an edit still counts after later edits changed part of what it wrote. Only what an edit
// changed counts: lines it both removed and added drop out. Lines without a letter or digit
// (braces, blank lines) are never evidence; they follow the nearest line that has one. The
// outcome is one owner slot per hunk line: a session's index in the session list, or none.
// Pure computation: no git, no disk, no lock; the table of the subsequence is one scratch
// buffer per thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "owners/file_diff.h"
#include "owners/transcript_edits.h"

namespace hk::owners {

/// A session's index in the session list, or kNoOwner.
using Slot = int;
inline constexpr Slot kNoOwner = -1;

/// The owners of one hunk's removed lines and added lines, in line order.
struct HunkSlots {
  std::vector<Slot> removed;
  std::vector<Slot> added;
  bool operator==(const HunkSlots&) const = default;
};

/// The line as compared: one trailing "\r" removed.
[[nodiscard]] std::string_view line_key(std::string_view line);
/// True when the text holds no letter or digit (Unicode Alphabetic, Nd, Nl, No).
[[nodiscard]] bool has_no_alnum(std::string_view text);
/// Ascending positions in b of the lines matched, in order, by lines of a (keys compared).
[[nodiscard]] std::vector<std::size_t> common_lines(const std::vector<std::string_view>& a,
                                                    const std::vector<std::string_view>& b);
/// The owner slots of every hunk; edits holds, per session in order, its edits of this file.
[[nodiscard]] std::vector<HunkSlots> match_file_lines(const std::vector<Hunk>& hunks, const std::string& status,
                                                      const std::vector<std::vector<const FileEdit*>>& edits);

}  // namespace hk::owners
