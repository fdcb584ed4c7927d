// commit_lines.h: committing the lines of one owner alone.
//
// The view the user acted on is computed again and must still match (same group, same seen
// token, same HEAD); then the new commit's tree is built in a temporary index, in a private
// folder made with mkdtemp, from HEAD and the owner's NewText of each chosen file, and git
// commits it with its own hooks, configuration and identity. The temporary index is seeded
// from the real one so git finds the cached file states and does not hash every tracked file
// again. Afterwards the real index of the chosen files is brought to the new HEAD (when
// nothing else was staged, by the temporary index taking the real one's place); everything
// else (other owners' lines, other staged files, the working tree) stays as it was. Commits of
// one process run one after another, and each holds its repository's lock.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/json_record.h"
#include "owners/index_handover.h"
#include "owners/line_attribution.h"
#include "owners/owner_git.h"

namespace hk::owners {

inline constexpr std::string_view kMoved = "These changes moved since you looked. Check again";
inline constexpr std::size_t kMaxMessageChars = 5000;

/// The answer of commit_lines. warning: the real index of the chosen files could not be
/// brought to the new commit (the commit itself stands).
struct CommittedLines {
  std::string hash;
  std::string subject;
  std::optional<std::string> warning;
};

constexpr auto json_record(std::type_identity<CommittedLines>) {
  return record("CommittedLines", field("hash", &CommittedLines::hash), field("subject", &CommittedLines::subject),
                field("warning", &CommittedLines::warning));
}

/// git runs started ahead of one commit, while the view is computed again; each is optional.
struct CommitHelpers {
  /// "update-index --add --remove -z --index-info" started on index_path, a copy of the real
  /// index; it is used only when the staged paths are known.
  LateInputGit* seeded_update = nullptr;
  /// Answers the HEAD checks first.
  HeadProbe* probe = nullptr;
  /// By chosen file: "hash-object -w --stdin --path=" and that file; cancelled when the file
  /// needs no blob.
  std::vector<LateInputGit*> blobs;
};

/// The refusal of an operation git left waiting or of unmerged files, or none.
[[nodiscard]] std::optional<std::string> owners_operation_in_progress(const std::string& root);
/// Builds the owner's tree in the index at index_path and commits it; fails with git's text
/// or the "moved" sentence. With the staged paths known and the seeded update among the
/// helpers, the index starts as the copy of the real index with only those paths put back to
/// HEAD; otherwise it is read from HEAD's tree.
[[nodiscard]] std::expected<void, std::string> build_owner_index(const AttributedLines& lines, const std::string& root,
                                                                 const std::string& index_path,
                                                                 const std::vector<std::string>& files,
                                                                 const std::optional<std::string>& owner,
                                                                 const std::string& message,
                                                                 const std::vector<std::string>* staged = nullptr,
                                                                 const CommitHelpers& helpers = {});
/// Commits the owner's lines of the chosen files; fails with the sentence the user sees.
[[nodiscard]] std::expected<CommittedLines, std::string> commit_lines(const std::string& cwd,
                                                                      const std::optional<std::string>& owner,
                                                                      const std::vector<std::string>& files,
                                                                      const std::string& message,
                                                                      const std::string& seen);

}  // namespace hk::owners
