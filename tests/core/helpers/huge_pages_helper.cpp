// A plain program (built without sanitizers, whose allocators are not glibc's) that starts as
// the application does. Each start appends to the file named by argv[1]:
//   start <GLIBC_TUNABLES or -> <HARBORKIT_TUNABLES_BEFORE or ->
// and once past the start:
//   after <GLIBC_TUNABLES or -> <HARBORKIT_TUNABLES_BEFORE or -> <process name> <huge or small>
// where the last word says whether a fresh 8 MB block lies in memory marked for huge pages.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/huge_pages.h"

namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "-";
}

// Whether the mapping holding the address carries the "hg" (huge pages advised) flag.
bool marked_huge(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<unsigned long>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    // A mapping's first line is its range ("from-to perms ..."); its VmFlags line comes last.
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2) {
      inside = at >= from && at < to;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line.find(" hg") != std::string::npos;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  {
    std::ofstream out(argv[1], std::ios::app);
    out << "start " << env(hk::kTunablesVariable) << ' ' << env(hk::kTunablesBeforeVariable) << '\n';
  }
  hk::use_huge_pages(argv);
  void* block = std::malloc(8 << 20);
  std::memset(block, 1, 8 << 20);
  std::string name;
  std::getline(std::ifstream("/proc/self/comm"), name);
  std::ofstream out(argv[1], std::ios::app);
  out << "after " << env(hk::kTunablesVariable) << ' ' << env(hk::kTunablesBeforeVariable) << ' ' << name << ' '
      << (marked_huge(block) ? "huge" : "small") << '\n';
  std::free(block);
  return 0;
}
