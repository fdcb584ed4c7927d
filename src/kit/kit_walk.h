// kit_walk.h: the bounded file-system steps every kit scan is built from.
//
// Skills, commands and rules live in folders the user and the agents' installers fill, so
// nothing here trusts them: listings leave out hidden names and are sorted, reads open only
// regular files (a FIFO, a socket or a device is never opened, so no read can hang) and take
// at most the bytes asked for, and the deep walk of the rules never visits a folder twice, so
// a link that points back up cannot make it loop.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hk::kit {

/// The most of a SKILL.md or command file a scan reads.
inline constexpr std::size_t kKitReadLimit = 65'536;
/// The largest kit file, lock file or kit text handled whole.
inline constexpr std::uint64_t kKitFileLimit = 1'048'576;

/// The bytes as text, invalid UTF-8 replaced; ASCII and valid text is kept without a copy.
std::string lossy_text(std::string bytes);
/// A path as text, with bytes that are not UTF-8 replaced.
std::string path_text(const std::filesystem::path& path);
/// One entry of a listing; `folder` follows links (a link to a folder is a folder).
struct Listed {
  std::filesystem::path path;
  bool folder = false;
  bool link = false;
};
/// The folder's entries sorted by path, names beginning with "." left out; nothing when the
/// folder cannot be read. The kind of an entry comes with the listing; only links are looked
/// up one by one.
std::vector<Listed> list_folder(const std::filesystem::path& dir);
/// True when the path (links followed) is a folder.
bool is_folder(const std::filesystem::path& path);
/// True when the path (links followed) is a regular file.
bool is_regular(const std::filesystem::path& path);
/// The files of a folder and of its direct subfolders whose extension (after the last ".",
/// compared exactly) is one of exts, in listing order.
void collect_files(const std::filesystem::path& dir, const std::vector<std::string_view>& exts, int depth,
                   std::vector<std::filesystem::path>& out);
/// The first `limit` bytes of a regular file, and its size in bytes; nothing when it is not
/// a regular file or cannot be read.
struct HeadRead {
  std::string bytes;
  std::uint64_t size = 0;
};
std::optional<HeadRead> read_head(const std::filesystem::path& path, std::size_t limit);
/// The whole regular file when it is at most `limit` bytes; nothing otherwise.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::uint64_t limit);
/// A regular file's metadata and, when it is at most `limit` bytes, its bytes, both from one
/// opened descriptor (the metadata taken before the read).
struct StatRead {
  struct ::stat st {};
  std::optional<std::string> bytes;  // none when the file is over the limit
};
/// Fails with the system's text ("No such file or directory", "Not a regular file").
[[nodiscard]] std::expected<StatRead, std::string> read_with_stat(const std::filesystem::path& path,
                                                                 std::uint64_t limit);
/// The path without its trailing "/" characters ("/" alone becomes empty).
std::string strip_trailing_slashes(std::string_view path);

}  // namespace hk::kit
