// repo_watch.h: whether anything a repository's answers depend on may have changed.
//
// A RepoWatch puts an inotify watch on every folder of the work tree and of the repository's
// own folders (the object store left out: objects alone change no answer until a ref names
// them) and takes the size, times and inode of the git configuration and ignore files outside
// the repository. The kernel queues each change as it happens, so asking costs one read that
// never blocks and no thread waits on it: any queued event, a lost event (the queue ran over)
// or a configuration file that differs counts as a change, and a change is never forgotten.
// Ignored folders are watched too, so a build writing there only costs a fresh answer. A
// work tree with more folders than kMaxWatchedFolders, or a system that refuses a watch,
// gets no RepoWatch at all, and its callers ask git every time as before.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace hk::gitops {

/// Folders one RepoWatch watches at most.
inline constexpr std::size_t kMaxWatchedFolders = 16384;

class RepoWatch {
 public:
  /// Starts watching the repository whose top folder is root; none when it cannot be
  /// watched whole. Start it before reading what it is to vouch for, so that a change made
  /// during the read is caught too.
  static std::unique_ptr<RepoWatch> start(const std::string& root);
  ~RepoWatch();
  RepoWatch(const RepoWatch&) = delete;
  RepoWatch& operator=(const RepoWatch&) = delete;

  /// True once anything changed since start.
  [[nodiscard]] bool changed();

  /// A configuration file as it was at start.
  struct FileMark;

 private:
  RepoWatch(int fd, std::vector<FileMark> marks);

  int fd_ = -1;
  std::vector<FileMark> marks_;
  bool changed_ = false;
};

}  // namespace hk::gitops
