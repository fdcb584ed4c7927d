// batch_diff.h: the zero-context diffs and line counts of many files in a few git runs.
//
// One "git diff -U0" per batch of paths (about 12 KB of command line) instead of one per
// file; the combined answer is cut into files by its "diff --git" headers. A header names its
// path twice, so the path is found as the two equal halves of the header (quoted paths are
// unescaped), whatever spaces or " b/" the path holds. When the answer cannot be cut safely
// (an unmerged path, a header naming a path twice or one not asked for) the batch falls back
// to one diff per file, with the same results.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hk::owners {

using DiffResult = std::expected<std::string, std::string>;
using LineCounts = std::pair<std::uint32_t, std::uint32_t>;

/// The path a "diff --git" header names when it is one of paths; prefix is the prefix length
/// found by an earlier header of the same output (set by the first success).
[[nodiscard]] std::optional<std::string> decode_diff_header(std::string_view line, const std::set<std::string>& paths,
                                                            std::optional<std::size_t>& prefix);
/// Cuts one combined diff into per-path texts (every batch path present, maybe empty), or none
/// when it cannot be cut.
[[nodiscard]] std::optional<std::map<std::string, std::string>> cut_combined_diff(
    std::string_view output, const std::vector<std::string>& batch);
/// The diff text or error of every path (paths in status order, each once).
[[nodiscard]] std::map<std::string, DiffResult> batch_diffs(const std::string& root,
                                                            const std::vector<std::string>& paths);
/// Numstat counts of the paths (sorted, distinct); a failed batch is counted file by file.
[[nodiscard]] std::map<std::string, LineCounts> batch_counts(const std::string& root,
                                                            const std::vector<std::string>& paths);

}  // namespace hk::owners
