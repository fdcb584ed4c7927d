// files.h: reading and writing the files the application owns.
//
// Every file the application owns is written whole: to a fresh temporary file in the same
// folder, flushed, then renamed over the old one, so a crash leaves either the old or the new
// content and never half of it. A file that exists but cannot be read or parsed is moved
// aside before anything can overwrite it. Generated names (backups, set-aside copies) never
// replace an existing file.
//
// Every file the application reads is opened without blocking and checked to be a regular
// file on the opened descriptor: a FIFO would stall the open or the read for ever and a
// device such as /dev/zero never ends, so both are refused before a byte is read. The rename
// is followed by a sync of the folder, so the new name survives a power cut.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace hk {

/// A failed file operation, with what the caller needs to tell the user what to do.
struct FileError {
  enum class Kind {
    System,        // a system call failed; code is its errno ("Is a directory" included)
    NotRegular,    // a FIFO, socket or device: "Not a regular file"
    DanglingLink,  // a write through a symbolic link whose target does not exist
    TooLarge,      // a capped read of a file that holds more than the cap
  };
  Kind kind = Kind::System;
  int code = 0;
  std::string text;  // the system's description, or the sentence of the other kinds
  std::filesystem::path link_target;  // DanglingLink: where the link points
};

/// A file descriptor that is closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release();

 private:
  int fd_ = -1;
};

/// Writes all of data to a descriptor (a file or a pipe); fails with the errno of the failed
/// write. A pipe whose reader went away fails with EPIPE, as SIGPIPE is ignored here.
[[nodiscard]] std::expected<void, int> write_fd(int fd, std::string_view data);
/// Writes the pieces one after the other, as one text, without joining them first.
[[nodiscard]] std::expected<void, int> write_fd(int fd, std::span<const std::string_view> pieces);
/// Whether a read follows a symbolic link at the path's last part or refuses it (ELOOP).
enum class LinkRule { Follow, Refuse };
/// Opens a regular file for reading without ever blocking; a folder fails with "Is a
/// directory", any other kind with "Not a regular file".
[[nodiscard]] std::expected<UniqueFd, FileError> open_regular_file(const std::filesystem::path& path,
                                                                   LinkRule links = LinkRule::Follow);
/// Reads an open file to its end, but never more than `most` bytes, with kReadSlack bytes of
/// capacity past the end; fails with the read's error.
[[nodiscard]] std::expected<std::string, FileError> read_up_to(int fd, std::uint64_t most);
/// Bytes a read file keeps allocated past its end, so a parser that reads ahead in blocks
/// (simdjson) can parse it where it lies.
inline constexpr std::size_t kReadSlack = 64;
/// The whole regular file, read in one piece when its size is known, with at least
/// kReadSlack bytes of capacity past the end; fails as open_regular_file does, or with the
/// read's error.
[[nodiscard]] std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path);
/// The regular file's content when it holds at most `limit` bytes; opened as
/// open_regular_file does, and a bigger file fails with TooLarge ("The file is larger than
/// {limit} bytes") without more than limit + 1 bytes being read, even when it grew since it
/// was opened.
[[nodiscard]] std::expected<std::string, FileError> read_regular_file(const std::filesystem::path& path,
                                                                      std::uint64_t limit,
                                                                      LinkRule links = LinkRule::Follow);
/// The same with the error's text alone ("No such file or directory").
[[nodiscard]] std::expected<std::string, std::string> read_file(const std::filesystem::path& path);
/// Replaces the file's content whole through a temporary file, a rename and a sync of the
/// folder. When the path is a symbolic link the link stays and its target is replaced; a link
/// whose target does not exist is refused (DanglingLink), so nothing is ever created outside
/// the folder the caller named. New files get mode 0600; an existing file keeps its mode.
[[nodiscard]] std::expected<void, FileError> replace_file(const std::filesystem::path& path, std::string_view data);
/// The same for a text given in pieces, written as they are without being joined (a large
/// store kept as pieces between saves).
[[nodiscard]] std::expected<void, FileError> replace_file(const std::filesystem::path& path,
                                                          std::span<const std::string_view> pieces);
/// When a whole-file write waits for the disk.
enum class Durability {
  /// Before it returns: the data before the rename, the folder after it.
  Now,
  /// The same temporary file and rename, but both syncs are left to sync_put_off_writes(). Only
  /// for a file whose loss in a system crash would lose nothing of the user's (a fresh default
  /// that the next start writes again), so a start does not wait on the disk for it.
  Later,
};
/// replace_file with the syncs done as `durability` says.
[[nodiscard]] std::expected<void, FileError> replace_file(const std::filesystem::path& path, std::string_view data,
                                                          Durability durability);
/// Syncs each file written with Durability::Later since the last call, and its folder; a file
/// gone or replaced since then is passed over or synced as it is now.
void sync_put_off_writes();
/// The same with the error's text alone.
[[nodiscard]] std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                                 std::string_view data);
[[nodiscard]] std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                                 std::span<const std::string_view> pieces);
/// Removes the temporary files that replace_file left in the folder when the process writing
/// them was killed ("{name}.tmp-{pid}-…" whose process is gone); returns how many went.
std::size_t remove_stale_temp_files(const std::filesystem::path& dir);
/// Creates the file with this content whole (temporary file, then a hard link to the name)
/// and never replaces one: false when the name is taken. New files get mode 0600.
[[nodiscard]] std::expected<bool, std::string> write_new_file(const std::filesystem::path& path,
                                                              std::string_view data);
/// Creates a new file "{stem}{stamp}{ext}" in dir without ever replacing one: the stamp is
/// the milliseconds given, then "-1", "-2"… on a clash. Returns the path created.
[[nodiscard]] std::expected<std::filesystem::path, std::string> create_unique_file(
    const std::filesystem::path& dir, std::string_view stem, std::int64_t stamp, std::string_view ext,
    std::string_view data);
/// Renames a broken store file to "{name}.broken-{ms}" (with a counter on a clash) and returns
/// the new path.
[[nodiscard]] std::expected<std::filesystem::path, std::string> set_aside_broken(const std::filesystem::path& path);
/// The system's text for an errno value ("Permission denied").
std::string errno_text(int err);

/// The system calls by which a file is written whole. Tests replace them to see their order
/// (the data synced before the rename, the folder after it) or to fail one the way a full
/// disk or a read-only folder does, which a test run as root could not otherwise see.
struct WriteCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
};
/// Installs the calls the whole-file writes use; null puts the system's back. Set only while
/// no write runs (a test's start and end).
void set_write_calls(const WriteCalls* calls);

}  // namespace hk
