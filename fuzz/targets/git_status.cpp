// "git status --porcelain=v1 -z" output: any bytes. Entries written back in git's own form
// read again to the same entries, and merging them with numstat records of the same bytes
// keeps one file per entry, in order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "programs/git_parsers.h"

using namespace hk;

namespace {

std::string porcelain(const std::vector<StatusEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (e.code == "??") out += "?? ";
    else if (e.staged) out += e.code + "  ";
    else out += " " + e.code + " ";
    out += e.path;
    out += '\0';
    // A rename or copy names its source next, which the reader passes over.
    if (e.code == "R" || e.code == "C") out += std::string("source") + '\0';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view output(reinterpret_cast<const char*>(data), size);
  auto entries = parse_porcelain_z(output);
  for (const auto& e : entries) {
    if (e.path.empty() || e.code.empty()) fuzz::fault("an entry without a path or a code");
  }
  auto back = parse_porcelain_z(porcelain(entries));
  if (back != entries) fuzz::fault("status entries written back do not read the same");

  auto files = merge_entries_numstat(entries, collect_numstat_z(output));
  if (files.size() != entries.size()) fuzz::fault("merging counts lost or added a file");
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].path != entries[i].path) fuzz::fault("merging counts reordered the files");
  }
  (void)tracked_paths(entries);
  (void)untracked_files(entries);
  return 0;
}
