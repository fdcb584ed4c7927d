/*
 * Lists folders, tells file kinds apart and reads files up to a byte limit for the rest of the kit
 * code. A failed look at the disk comes back as an empty listing, false, nullopt or an error text.
 * collect_files keeps the sorted order of list_folder, so unchanged folders give the same result
 * each time. read_head and read_with_stat take size and bytes from one descriptor, so a path
 * replaced in between cannot mix two files.
 */
#include "kit/kit_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/files.h"
#include "core/text.h"

namespace hk::kit {
namespace fs = std::filesystem;

std::string lossy_text(std::string bytes) {
  bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii || is_valid_utf8(bytes)) return bytes;
  return utf8_lossy(bytes);
}

std::string path_text(const fs::path& path) { return lossy_text(path.native()); }

std::vector<Listed> list_folder(const fs::path& dir) {
  std::vector<Listed> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error midway ends the loop; the entries gathered so far are still sorted and returned.
    if (ec) break;
    std::string name = it->path().filename().native();
    if (name.starts_with('.')) continue;
    std::error_code type_ec;
    bool folder = it->is_directory(type_ec);
    bool link = it->is_symlink(type_ec);
    out.push_back({it->path(), folder && !type_ec, link && !type_ec});
  }
  std::sort(out.begin(), out.end(),
            [](const Listed& a, const Listed& b) { return a.path.native() < b.path.native(); });
  return out;
}

bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void collect_files(const fs::path& dir, const std::vector<std::string_view>& exts, int depth,
                   std::vector<fs::path>& out) {
  for (const auto& [entry, folder, link] : list_folder(dir)) {
    if (folder) {
      // depth counts the levels still to read, this one included: 2 takes dir and its direct
      // subfolders. Since folder follows links, this count is also what ends a walk through a link
      // that points back up.
      if (depth > 1) collect_files(entry, exts, depth - 1, out);
      continue;
    }
    std::string name = entry.filename().native();
    auto dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    std::string_view ext = std::string_view(name).substr(dot + 1);
    if (std::find(exts.begin(), exts.end(), ext) != exts.end()) out.push_back(entry);
  }
}

std::optional<HeadRead> read_head(const fs::path& path, std::size_t limit) {
  auto fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  HeadRead out;
  auto bytes = read_up_to(fd->get(), limit);
  if (!bytes) return std::nullopt;
  out.bytes = std::move(*bytes);
  // A file read to its end is as long as what was read; only a longer one needs its size asked.
  out.size = out.bytes.size();
  struct stat st {};
  // With a limit of 65536, a 200-byte file reports 200 from the read alone; a 90000-byte one
  // returns 65536 bytes and a size of 90000.
  if (out.bytes.size() == limit && ::fstat(fd->get(), &st) == 0) out.size = static_cast<std::uint64_t>(st.st_size);
  return out;
}

std::optional<std::string> read_small_file(const fs::path& path, std::uint64_t limit) {
  auto bytes = read_regular_file(path, limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::expected<StatRead, std::string> read_with_stat(const fs::path& path, std::uint64_t limit) {
  auto fd = open_regular_file(path);
  if (!fd) return std::unexpected(fd.error().text);
  StatRead out;
  if (::fstat(fd->get(), &out.st) != 0) return std::unexpected(errno_text(errno));
  // Too large is a success without bytes, so the caller still gets the metadata and can tell it
  // from a failed open.
  if (static_cast<std::uint64_t>(out.st.st_size) > limit) return out;
  // One byte more than the limit tells a file that grew since the stat from one that did not.
  auto bytes = read_up_to(fd->get(), limit + 1);
  if (!bytes) return std::unexpected(std::move(bytes.error().text));
  // With a limit of 100, reading 101 bytes means the file is now too large, and bytes stays empty
  // although st shows a smaller size.
  if (bytes->size() <= limit) out.bytes = std::move(*bytes);
  return out;
}

std::string strip_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace hk::kit
