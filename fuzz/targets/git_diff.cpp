// Diff output: numstat records (line- and NUL-separated) and the zero-context patch of one
// file that the change attribution reads. Records and hunks written back in git's form read
// again the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "owners/file_diff.h"
#include "programs/git_parsers.h"

using namespace hk;

namespace {

std::string numstat_record(const NumstatLine& n) {
  if (n.binary) return "-\t-\t" + n.path;
  return std::to_string(n.added) + "\t" + std::to_string(n.removed) + "\t" + n.path;
}

std::string patch(const std::vector<owners::Hunk>& hunks) {
  std::string out = "diff --git a/f b/f\n--- a/f\n+++ b/f\n";
  for (const auto& h : hunks) {
    out += "@@ -" + std::to_string(h.old_start) + "," + std::to_string(h.removed.size()) + " +1," +
           std::to_string(h.added.size()) + " @@\n";
    for (const auto& line : h.removed) out += "-" + line + "\n";
    for (const auto& line : h.added) out += "+" + line + "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& n : collect_numstat_z(text)) {
    auto back = parse_numstat_line(numstat_record(n));
    if (!back || *back != n) fuzz::fault("a numstat record written back does not read the same");
  }
  for (const auto& n : collect_numstat(text)) {
    // A line's one "\r" before its end is taken for a CRLF ending, so a path ending in "\r"
    // cannot be written as a line at all.
    if (n.path.ends_with('\r')) continue;
    auto back = collect_numstat(numstat_record(n) + "\n");
    if (back.size() != 1 || back[0] != n) fuzz::fault("a numstat line written back does not read the same");
  }
  owners::FileDiff file = owners::parse_file_diff({}, text);
  if (file.unusable && (!file.hunks.empty() || !file.head_lines.empty())) fuzz::fault("an unusable diff kept lines");
  if (!file.unusable) {
    owners::FileDiff again = owners::parse_file_diff({}, patch(file.hunks));
    if (again.unusable || again.hunks != file.hunks) fuzz::fault("hunks written back do not read the same");
  }
  (void)owners::split_text_lines(text);
  return 0;
}
