// The history graph's log output (records of eight 0x1F-separated fields ending in 0x1E, the
// decorations in %D form): any bytes. Each commit read is written back in the same format and
// must read again to the same commit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/text.h"
#include "fuzz_support.h"
#include "programs/history_graph.h"

using namespace hk;

namespace {

std::string decorations(const std::vector<TreeRef>& refs) {
  std::string out;
  for (const auto& r : refs) {
    if (!out.empty()) out += ", ";
    if (r.kind == "detached") out += "HEAD";
    else if (r.kind == "head") out += "HEAD -> refs/heads/" + r.name;
    else if (r.kind == "tag") out += "tag: refs/tags/" + r.name;
    else if (r.kind == "branch") out += "refs/heads/" + r.name;
    else if (r.kind == "remote") out += "refs/remotes/" + r.name;
    else fuzz::fault("a ref of an unknown kind: " + r.kind);
  }
  return out;
}

std::string record(const TreeCommit& c) {
  std::string parents;
  for (const auto& p : c.parents) parents += (parents.empty() ? "" : " ") + p;
  const char sep = '\x1f';
  return c.hash + sep + c.short_hash + sep + parents + sep + c.author + sep + c.email + sep + std::to_string(c.time) +
         sep + decorations(c.refs) + sep + c.subject;
}

bool same(const TreeCommit& a, const TreeCommit& b) {
  return a.hash == b.hash && a.short_hash == b.short_hash && a.parents == b.parents && a.author == b.author &&
         a.email == b.email && a.time == b.time && a.subject == b.subject && a.refs == b.refs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view output(reinterpret_cast<const char*>(data), size);
  for (auto piece : split(output, '\x1e')) {
    auto commit = parse_log_record(piece);
    if (!commit) continue;
    auto back = parse_log_record(record(*commit));
    if (!back || !same(*back, *commit)) fuzz::fault("a commit written back does not read the same");
  }
  auto refs = parse_decorations(output);
  if (parse_decorations(decorations(refs)) != refs) fuzz::fault("refs written back do not read the same");
  return 0;
}
