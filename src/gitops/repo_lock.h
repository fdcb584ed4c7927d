// repo_lock.h: one lock per repository for the commands that change it.
//
// Staging, committing and every later history step of the git view take the lock of their
// repository before their first git step and hold it until their last, so two of them never
// interleave in one work tree (a commit between another step's checks and its run). Read-only
// commands take no lock. The registry is keyed by the canonical top folder, so two spellings
// of one folder share a lock; its own mutex is held only for the lookup. Entries nobody holds
// are dropped, so the registry stays as small as the set of repositories busy right now.
#pragma once

#include <memory>
#include <mutex>
#include <string>

namespace hk::gitops {

/// Holds one repository's lock while it lives.
class RepoLock {
 public:
  RepoLock(RepoLock&&) noexcept = default;
  RepoLock& operator=(RepoLock&&) noexcept = default;
  ~RepoLock();
  struct Entry;  // one repository's lock and its count of users

 private:
  friend RepoLock lock_repository(const std::string& root);
  RepoLock(std::string key, std::shared_ptr<Entry> entry);
  std::string key_;
  std::shared_ptr<Entry> entry_;
  std::unique_lock<std::mutex> held_;
};

/// Waits for and takes the lock of the repository whose top folder is root. Never fails: a
/// folder that cannot be made canonical is keyed as given.
[[nodiscard]] RepoLock lock_repository(const std::string& root);
/// Repositories with a lock held or waited for now; for tests.
[[nodiscard]] std::size_t repo_locks_in_use();

}  // namespace hk::gitops
