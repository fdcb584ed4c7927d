// failing_writes.h: whole-file writes that fail the way a read-only folder or a full disk does.
//
// Tests run as root, which writes through any permission bits, so a read-only folder and a
// full disk are made through the write seam (core/files.h WriteCalls): the temporary file
// cannot be created (as in a read-only folder) or its data cannot reach the disk (as on a
// full one). Every other file operation works as usual.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"

namespace hk::testing {

inline int read_only_open(const char* path, int flags, mode_t mode) {
  if (flags & O_CREAT) {
    errno = EROFS;
    return -1;
  }
  return ::open(path, flags, mode);
}
inline int full_disk_fsync(int) {
  errno = ENOSPC;
  return -1;
}
inline int system_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

inline const WriteCalls kReadOnlyFolder{read_only_open, ::fsync, ::rename};
inline const WriteCalls kFullDisk{system_open, full_disk_fsync, ::rename};

/// Every whole-file write fails through these calls while it lives.
struct ScopedWriteCalls {
  explicit ScopedWriteCalls(const WriteCalls& calls) { set_write_calls(&calls); }
  ~ScopedWriteCalls() { set_write_calls(nullptr); }
  ScopedWriteCalls(const ScopedWriteCalls&) = delete;
  ScopedWriteCalls& operator=(const ScopedWriteCalls&) = delete;
};

}  // namespace hk::testing
