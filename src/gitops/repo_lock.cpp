#include "gitops/repo_lock.h"

#include <filesystem>
#include <unordered_map>

namespace hk::gitops {
namespace fs = std::filesystem;

struct RepoLock::Entry {
  std::mutex mutex;  // the repository's lock, held across its git steps
  int users = 0;     // holders and waiters; guarded by the registry's mutex
};

namespace {

struct Registry {
  std::mutex mutex;  // guards entries and every Entry::users; never held while git runs
  std::unordered_map<std::string, std::shared_ptr<RepoLock::Entry>> entries;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::string canonical_key(const std::string& root) {
  std::error_code ec;
  auto canonical = fs::canonical(root, ec);
  return ec ? root : canonical.string();
}

}  // namespace

RepoLock::RepoLock(std::string key, std::shared_ptr<Entry> entry)
    : key_(std::move(key)), entry_(std::move(entry)), held_(entry_->mutex) {}

RepoLock::~RepoLock() {
  if (!entry_) return;  // moved from
  if (held_.owns_lock()) held_.unlock();
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (--entry_->users == 0) r.entries.erase(key_);
}

RepoLock lock_repository(const std::string& root) {
  std::string key = canonical_key(root);
  std::shared_ptr<RepoLock::Entry> entry;
  {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto& slot = r.entries[key];
    if (!slot) slot = std::make_shared<RepoLock::Entry>();
    ++slot->users;
    entry = slot;
  }
  // Waiting happens outside the registry's mutex, so other repositories are never held up.
  return RepoLock(std::move(key), std::move(entry));
}

std::size_t repo_locks_in_use() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return r.entries.size();
}

}  // namespace hk::gitops
