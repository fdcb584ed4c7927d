// repo_snapshot.h: everything a user could see of a repository, to compare before and after.
//
// A snapshot holds every ref with its commit (stash included), where HEAD points, every index
// entry with its mode, object and stage, and every file of the work tree (tracked, untracked
// and ignored) with its bytes; only .git itself is left out. Two snapshots are equal exactly
// when nothing the user has (commits, branches, staging, files) differs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/temp_home.h"

namespace hk::testing {

struct RepoSnapshot {
  std::string refs;
  std::string head;
  std::string index;
  std::map<std::string, std::string> files;
  bool operator==(const RepoSnapshot&) const = default;
};

inline void PrintTo(const RepoSnapshot& s, std::ostream* os) {
  *os << "refs:\n" << s.refs << "HEAD: " << s.head << "\nindex:\n" << s.index << "files:\n";
  for (const auto& [path, bytes] : s.files) *os << "  " << path << " = " << bytes.substr(0, 60) << "\n";
}

inline RepoSnapshot snapshot(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  RepoSnapshot s;
  s.refs = sh(dir, "git for-each-ref --format='%(refname) %(objectname)'");
  s.head = sh(dir, "git symbolic-ref -q HEAD || git rev-parse HEAD");
  s.index = sh(dir, "git ls-files -s");
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    s.files[fs::relative(it->path(), dir).string()] = bytes.str();
  }
  return s;
}

}  // namespace hk::testing
