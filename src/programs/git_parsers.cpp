/*
 * Parses git's status and numstat text into records and joins them into per-file rows with a
 * status, line counts and a binary flag. status_for_paths maps the caller's paths to ones relative
 * to the repository root, and porcelain_status asks git about them chunk by chunk. The resulting
 * entries can be filtered into tracked and untracked paths, trimmed by size, and finally merged
 * with numstat records by path. No state is kept between calls.
 */
#include "programs/git_parsers.h"

#include <sys/stat.h>

#include <charconv>
#include <set>
#include <unordered_map>

#include "core/text.h"
#include "programs/git_runner.h"

namespace hk {
namespace fs = std::filesystem;
namespace {

// Unlike std::isspace, this does not depend on the locale and accepts negative char values, which
// bytes of UTF-8 text can be.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Digits only, with one optional leading "+"; nothing on a sign "-", a blank or an overflow.
std::optional<std::uint32_t> read_count(std::string_view text) {
  // std::from_chars does not accept a "+", so it is cut off first; a second one still fails.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Comparing end with the end of the text refuses trailing characters: "12a" would otherwise read
  // as 12.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// fs::canonical fails on a path that does not exist; the path is then used as given.
fs::path canonical_or_same(const fs::path& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return ec ? path : canonical;
}

}  // namespace

Json git_file_json(const GitFile& file) { return write_record(file); }

Json git_files_json(const std::vector<GitFile>& files) {
  Json out = Json::array();
  for (const auto& file : files) out.push_back(git_file_json(file));
  return out;
}

// With -z git ends each path with a NUL and does not quote it, so paths are taken byte for byte.
// Malformed pieces are skipped without an error.
std::vector<StatusEntry> parse_porcelain_z(std::string_view output) {
  std::vector<StatusEntry> entries;
  auto pieces = split(output, '\0');
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    // "XY path": two status columns, a space, the path. A piece without that space is no
    // record of git's, and reading its third byte as a status letter would take part of a path
    // for one.
    if (piece.size() < 4 || piece[2] != ' ') continue;
    char x = piece[0], y = piece[1];
    std::string_view letters = piece.substr(0, 2);
    while (!letters.empty() && is_blank(letters.back())) letters.remove_suffix(1);
    // A rename or copy record is followed by its source path, in either column.
    if (x == 'R' || x == 'C' || y == 'R' || y == 'C') {
      while (i + 1 < pieces.size() && pieces[i + 1].empty()) ++i;
      // Steps over the source path, which would otherwise be examined as a record of its own. "R
      // b.txt" followed by "a.txt" yields one entry, for b.txt.
      if (i + 1 < pieces.size()) ++i;
    }
    StatusEntry entry;
    entry.staged = x != ' ' && x != '?' && y == ' ';
    // The last non-blank column becomes the code, so the working tree's letter wins over the
    // index's: "AD" gives "D", while "A " gives "A". Two blank columns count as "M".
    if (letters.empty()) entry.code = "M";
    else if (letters == "??") entry.code = "??";
    else entry.code = std::string(1, letters.back());
    entry.path = std::string(piece.substr(3));
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The results of all chunks are joined in order, and one failing chunk fails the whole call. The
// "--" keeps a path that begins with "-" from being read as an option.
std::expected<std::vector<StatusEntry>, std::string> porcelain_status(const std::string& dir,
                                                                      const std::vector<std::string>& paths) {
  std::vector<StatusEntry> entries;
  for (const auto& chunk : chunk_paths(paths)) {
    std::vector<std::string> args = {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--"};
    args.insert(args.end(), chunk.begin(), chunk.end());
    auto output = git_output(dir, args);
    if (!output) return std::unexpected(output.error());
    auto part = parse_porcelain_z(*output);
    entries.insert(entries.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  return entries;
}

// Returns the root together with the entries, because the entry paths are relative to it and not
// to dir. With the root /r and dir /r/src, "a.c" is asked for as "src/a.c". Paths outside the
// repository are dropped silently.
std::expected<std::pair<std::string, std::vector<StatusEntry>>, std::string> status_for_paths(
    const std::string& dir, const std::vector<std::string>& paths) {
  auto top = repo_root(dir);
  if (!top) return std::unexpected(top.error());
  // Both the base and the root are resolved, since a symbolic link in just one of them would make
  // the prefix comparison below fail.
  fs::path base = canonical_or_same(dir);
  auto top_parts = path_parts(canonical_or_same(*top).string());
  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (const auto& given : paths) {
    if (given.starts_with('~')) continue;
    fs::path full = given.starts_with('/') ? fs::path(given) : base / given;
    // Only the folder is resolved: the file itself may be gone (a deleted file).
    if (full.has_parent_path() && full.has_filename()) {
      std::error_code ec;
      auto parent = fs::canonical(full.parent_path(), ec);
      if (!ec) full = parent / full.filename();
    }
    auto parts = path_parts(full.string());
    // The size test must come first: std::equal reads as many parts from the path as the root has.
    // It also drops the root itself. Comparing whole parts keeps /repo2 from passing as a path
    // inside /repo.
    if (parts.size() <= top_parts.size() || !std::equal(top_parts.begin(), top_parts.end(), parts.begin())) continue;
    std::string relative;
    bool plain = true;
    for (auto it = parts.begin() + static_cast<std::ptrdiff_t>(top_parts.size()); it != parts.end(); ++it) {
      // A ".." can remain when the parent folder could not be resolved or when it is the last
      // part. Such a path might leave the repository, so it is dropped.
      if (*it == ".." || *it == "/") plain = false;
      if (!relative.empty()) relative += '/';
      relative += *it;
    }
    // Different spellings of one file end in the same relative path; the first is kept and the
    // order of the input is preserved.
    if (!plain || relative.empty() || !seen.insert(relative).second) continue;
    kept.push_back(relative);
  }
  auto entries = porcelain_status(*top, kept);
  if (!entries) return std::unexpected(entries.error());
  return std::pair{*top, std::move(*entries)};
}

// Reads "added TAB removed TAB path". Only the first two tabs separate fields, so a path may
// itself contain tabs.
std::optional<NumstatLine> parse_numstat_line(std::string_view record) {
  auto tab1 = record.find('\t');
  if (tab1 == std::string_view::npos) return std::nullopt;
  auto tab2 = record.find('\t', tab1 + 1);
  if (tab2 == std::string_view::npos) return std::nullopt;
  std::string_view added = record.substr(0, tab1);
  std::string_view removed = record.substr(tab1 + 1, tab2 - tab1 - 1);
  NumstatLine line;
  line.path = std::string(record.substr(tab2 + 1));
  // Git writes "-" in place of counts for a binary file, so this test has to precede read_count,
  // which would refuse it.
  if (added == "-" || removed == "-") {
    line.binary = true;
    return line;
  }
  auto a = read_count(added), r = read_count(removed);
  if (!a || !r) return std::nullopt;
  line.added = *a;
  line.removed = *r;
  return line;
}

// Lines that do not parse are skipped, including the empty piece after a final newline.
std::vector<NumstatLine> collect_numstat(std::string_view text) {
  std::vector<NumstatLine> lines;
  for (auto line : split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto parsed = parse_numstat_line(line)) lines.push_back(std::move(*parsed));
  }
  return lines;
}

// No "\r" is stripped here, as NUL ends the records and a "\r" would belong to the path.
std::vector<NumstatLine> collect_numstat_z(std::string_view text) {
  std::vector<NumstatLine> lines;
  for (auto piece : split(text, '\0')) {
    if (piece.empty()) continue;
    if (auto parsed = parse_numstat_line(piece)) lines.push_back(std::move(*parsed));
  }
  return lines;
}

std::vector<std::string> tracked_paths(const std::vector<StatusEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) {
    if (entry.code != "??") paths.push_back(entry.path);
  }
  return paths;
}

// A "/" at the end marks a folder, which git reports for a nested repository even when asked to
// list all untracked files.
bool is_untracked_file(const StatusEntry& entry) { return entry.code == "??" && !entry.path.ends_with('/'); }

std::vector<std::string> untracked_files(const std::vector<StatusEntry>& entries) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) {
    if (is_untracked_file(entry)) paths.push_back(entry.path);
  }
  return paths;
}

// A path is taken while the sizes before it are below the budget, so the last one taken may exceed
// it. With a budget of 100 and sizes 60, 60 and 10, the totals before each are 0, 60 and 120, and
// the first two are taken. Missing and empty files add nothing.
std::vector<std::string> take_within_size(const std::vector<std::string>& paths, std::uint64_t budget,
                                          const fs::path& top) {
  std::vector<std::string> taken;
  std::uint64_t total = 0;
  for (const auto& path : paths) {
    std::uint64_t before = total;
    struct stat st {};
    if (::lstat((top / path).c_str(), &st) == 0 && st.st_size > 0) total += static_cast<std::uint64_t>(st.st_size);
    if (before < budget) taken.push_back(path);
  }
  return taken;
}

// Removes the unsuitable paths from the caller's list and returns them as binary records with zero
// counts, so they can still be shown without their content being read.
std::vector<NumstatLine> take_unreadable_untracked(std::vector<std::string>& paths, const fs::path& top) {
  std::vector<NumstatLine> binary;
  std::erase_if(paths, [&](const std::string& path) {
    struct stat st {};
    if (::lstat((top / path).c_str(), &st) != 0) return false;  // gone: git says what it finds
    // A link is kept whatever it points to, because git treats the link's target text as its
    // content. Folders, pipes and other special files are taken out, as are regular files above
    // the limit.
    bool readable = S_ISLNK(st.st_mode) ||
                    (S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kUntrackedReadLimit);
    if (readable) return false;
    binary.push_back(NumstatLine{0, 0, true, path});
    return true;
  });
  return binary;
}

std::vector<GitFile> merge_status_numstat(const std::vector<std::pair<std::string, std::string>>& pairs,
                                          const std::vector<NumstatLine>& numstat) {
  std::unordered_map<std::string_view, const NumstatLine*> exact;
  // The keys are views into numstat and the values point at its elements, so numstat must stay
  // unchanged while the table is used. try_emplace keeps the first record of a repeated path.
  for (const auto& line : numstat) exact.try_emplace(line.path, &line);
  std::vector<GitFile> files;
  for (const auto& [path, status] : pairs) {
    GitFile file{path, status};
    if (auto it = exact.find(path); it != exact.end()) {
      file.added = it->second->added, file.removed = it->second->removed, file.binary = it->second->binary;
    }
    files.push_back(std::move(file));
  }
  return files;
}

std::vector<GitFile> merge_entries_numstat(const std::vector<StatusEntry>& entries,
                                           const std::vector<NumstatLine>& numstat) {
  // Both lookups keep the first record in list order. The suffix table holds, for every
  // record, each tail of its path that follows a "/"; with thousands of files a plain scan
  // per entry would be quadratic.
  std::unordered_map<std::string_view, const NumstatLine*> exact;
  std::unordered_map<std::string_view, const NumstatLine*> tails;
  for (const auto& line : numstat) {
    std::string_view path = line.path;
    exact.try_emplace(path, &line);
    // For "app/js/x.js" this adds "js/x.js" and "x.js", so an entry whose path is relative to a
    // deeper folder still finds its counts.
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
      tails.try_emplace(path.substr(slash + 1), &line);
    }
  }
  std::vector<GitFile> files;
  for (const auto& entry : entries) {
    GitFile file{entry.path, entry.code, 0, 0, false, entry.staged};
    // An exact path wins over a suffix, so "index.js" never takes the counts of "app/index.js".
    const NumstatLine* match = nullptr;
    if (auto it = exact.find(entry.path); it != exact.end()) match = it->second;
    else if (auto tail = tails.find(entry.path); tail != tails.end()) match = tail->second;
    if (match) file.added = match->added, file.removed = match->removed, file.binary = match->binary;
    files.push_back(std::move(file));
  }
  return files;
}

bool cut_patch(std::string& patch) { return cut_utf8(patch, kPatchCap); }

// Keeps a leading "/" as a part of its own, so absolute and relative paths never compare equal:
// "/a//b/./c" gives "/", "a", "b", "c". A ".." is kept and not resolved, and status_for_paths
// depends on seeing it.
std::vector<std::string> path_parts(std::string_view path) {
  std::string text = utf8_lossy(path);
  std::vector<std::string> parts;
  if (text.starts_with('/')) parts.emplace_back("/");
  for (auto part : split(text, '/')) {
    if (part.empty() || part == ".") continue;
    parts.emplace_back(part);
  }
  return parts;
}

}  // namespace hk
