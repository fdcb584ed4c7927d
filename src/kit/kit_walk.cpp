#include "kit/kit_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/files.h"
#include "core/text.h"

namespace hk::kit {
namespace fs = std::filesystem;

std::string path_text(const fs::path& path) { return utf8_lossy(path.native()); }

std::vector<fs::path> list_folder(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (name.starts_with('.')) continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end(), [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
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
  for (const auto& entry : list_folder(dir)) {
    if (is_folder(entry)) {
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

namespace {

std::optional<std::string> read_up_to(int fd, std::size_t limit) {
  std::string bytes;
  bytes.resize(limit);
  std::size_t have = 0;
  while (have < limit) {
    ssize_t n = ::read(fd, bytes.data() + have, limit - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  return bytes;
}

}  // namespace

std::optional<HeadRead> read_head(const fs::path& path, std::size_t limit) {
  auto fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  struct stat st {};
  HeadRead out;
  if (::fstat(fd->get(), &st) == 0) out.size = static_cast<std::uint64_t>(st.st_size);
  auto bytes = read_up_to(fd->get(), limit);
  if (!bytes) return std::nullopt;
  out.bytes = std::move(*bytes);
  return out;
}

std::optional<std::string> read_small_file(const fs::path& path, std::uint64_t limit) {
  auto fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd->get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) > limit) return std::nullopt;
  // One byte more than the limit tells a file that grew since the stat from one that did not.
  auto bytes = read_up_to(fd->get(), static_cast<std::size_t>(limit) + 1);
  if (!bytes || bytes->size() > limit) return std::nullopt;
  return bytes;
}

std::string strip_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace hk::kit
