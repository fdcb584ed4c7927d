// owner_patches.h: what each owner of a file's lines sees and commits.
//
// From the owner slots of a matched file this builds, per owner, the owner's version of the
// file (HEAD with only that owner's removals applied and only its additions inserted), the
// unified diff of only its lines, its counts, and the edit times that gave it the lines. A
// binary or unusable file goes whole to the session with the newest edit of it (or to nobody).
// The commit of one owner's lines writes exactly the NewText kept here for (owner, path).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "owners/file_diff.h"
#include "owners/line_matching.h"
#include "owners/owner_groups.h"
#include "owners/transcript_edits.h"

namespace hk::owners {

/// What a commit of one owner's lines leaves at a path.
struct NewText {
  enum class Kind { lines, remove, worktree };
  Kind kind = Kind::lines;
  std::vector<std::string> lines;
  bool final_newline = true;
  /// The lines joined with "\n", plus "\n" when the flag says so and there is a line.
  [[nodiscard]] std::string text() const;
  bool operator==(const NewText&) const = default;
};

/// (owner key, path): the owner key is the session's transcript path, none for nobody.
using NewTextKey = std::pair<std::optional<std::string>, std::string>;
using NewTexts = std::map<NewTextKey, NewText>;

/// One entry of an owner's view of a file.
struct PatchEntry {
  enum class Kind { kept, removed, added };
  Kind kind = Kind::kept;
  std::size_t head_line = 0;   // kept, removed
  std::string_view text;       // added
  bool last = false;           // added: the last line of the working-tree file
};

/// Everything the per-file steps collect over one attribution.
struct OwnerShares {
  std::map<Slot, GroupDraft> drafts;
  NewTexts new_texts;
};

[[nodiscard]] std::vector<PatchEntry> owner_runs(const FileDiff& file, const std::vector<HunkSlots>& slots,
                                                 Slot owner);
[[nodiscard]] NewText owner_new_text(const FileDiff& file, const std::vector<PatchEntry>& entries);
/// The unified diff of the entries ("diff --git" header, hunks with 3 lines of context).
[[nodiscard]] std::string owner_patch_text(const FileDiff& file, const std::vector<PatchEntry>& entries,
                                           const NewText& new_text);
/// Adds every owner's OwnerFile, times and NewText of a matched file.
void add_matched_file(OwnerShares& shares, const FileDiff& file, const std::vector<HunkSlots>& slots,
                      const std::vector<std::vector<const FileEdit*>>& edits,
                      const std::vector<SessionEdits>& sessions);
/// Adds a binary or unusable file whole to the session with its newest edit, or to nobody.
void add_whole_file(OwnerShares& shares, const FileDiff& file, const std::vector<std::vector<const FileEdit*>>& edits,
                    std::uint32_t added, std::uint32_t removed, const std::vector<SessionEdits>& sessions,
                    const std::string& root);

}  // namespace hk::owners
