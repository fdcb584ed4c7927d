/*
 * Shares the changed lines of a working tree out among the sessions whose edits made them.
 * lines_by_owner asks git for branch, status and HEAD, indexes the edits by path relative to the
 * root, and gives the status entries in chunks to prepare_chunk, which reads both versions of the
 * files, gets their diffs and matches hunks to edits. Chunks run side by side and only read the
 * edit index; the shares are filled after each wave, by lines_by_owner alone. Binary or oversized
 * files go through whole, with line counts in place of hunks.
 */
#include "owners/line_attribution.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/log.h"
#include "core/runtime.h"
#include "core/text.h"
#include "owners/batch_diff.h"
#include "owners/file_diff.h"
#include "owners/line_matching.h"
#include "owners/owner_git.h"
#include "programs/git_parsers.h"
#include "programs/git_runner.h"

namespace hk::owners {

namespace fs = std::filesystem;

namespace {

using EditLists = std::vector<std::vector<const FileEdit*>>;
// Chunks in one wave. prepare_chunk starts side-by-side pieces of its own, so more git runs than
// this can overlap.
constexpr std::size_t kParallelChunks = 4;

// One ls-tree record. The size stays 0 for entries that have none, such as a submodule.
struct Listed {
  std::string mode;
  std::string type;
  std::string oid;
  std::uint64_t size = 0;
};

// HEAD's entries by path, and the parent folders of those entries, which tell a path that is a
// folder in HEAD from one HEAD does not have.
struct HeadListing {
  std::unordered_map<std::string, Listed> entries;
  std::set<std::string> folders;
};

// Both sides of one path. An empty head can mean that HEAD lacks the file or that its content was
// not fetched; head_size still holds the listed size in the second case.
struct Versions {
  std::string mode;
  std::optional<std::string> head;
  std::uint64_t head_size = 0;
  WorktreeFile worktree;
};

// ready: hunks or flags are settled without a diff; needs_diff: both sides are text and git must
// compare them; unreadable: the file is left out of the result.
enum class DiffState { ready, needs_diff, unreadable };

struct ChunkFile {
  FileDiff diff;
  DiffState state = DiffState::ready;
  std::optional<std::string> head_text, work_text;
};

// The whole text must be a number: "12" and "+12" give 12, while "-", "12a" and an empty text give
// none.
std::optional<std::uint64_t> size_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// A run of blanks counts as one separator, which the padded size column of ls-tree -l needs. The
// pieces are views, so the text must outlive them.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Any failed run or odd record gives up the whole listing, and chunk_versions then reads the paths
// one at a time.
std::optional<HeadListing> list_head(const std::string& root, const std::vector<std::string>& paths) {
  HeadListing listing;
  for (const auto& batch : path_batches(paths)) {
    std::vector<std::string> args{"ls-tree", "-l", "-z", "HEAD", "--"};
    args.insert(args.end(), batch.begin(), batch.end());
    auto out = run_git_piped(root, args);
    if (!out) return std::nullopt;
    const std::string text = utf8_lossy(*out);
    for (std::string_view record : split(text, '\0')) {
      if (record.empty()) continue;
      // The first tab ends the fields. With -z the path is not quoted and may hold tabs itself, so
      // later ones belong to it.
      std::size_t tab = record.find('\t');
      if (tab == std::string_view::npos) return std::nullopt;
      auto fields = words(record.substr(0, tab));
      if (fields.size() < 4) return std::nullopt;
      Listed entry{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), 0};
      auto size = size_number(fields[3]);
      // Only a blob must have a size; trees and submodules show "-" there and take 0.
      if (!size && entry.type == "blob") return std::nullopt;
      entry.size = size.value_or(0);
      std::string path(record.substr(tab + 1));
      // "a/b/c.txt" adds "a/b" and then "a". The test slash > 0 keeps slash - 1 from wrapping
      // around.
      for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
           slash = path.rfind('/', slash - 1)) {
        listing.folders.insert(path.substr(0, slash));
      }
      listing.entries.insert_or_assign(std::move(path), std::move(entry));
    }
  }
  return listing;
}

// The contents of the objects, by id; none when the batch answer breaks any rule.
std::optional<std::unordered_map<std::string, std::string>> read_blobs(const std::string& root,
                                                                        std::vector<std::string> oids) {
  // Paths with the same content share an object id, so it is asked for once.
  std::sort(oids.begin(), oids.end());
  oids.erase(std::unique(oids.begin(), oids.end()), oids.end());
  std::string input;
  for (const auto& oid : oids) input += oid + "\n";
  auto out = run_git_piped(root, {"cat-file", "--batch"}, input);
  if (!out) return std::nullopt;
  std::unordered_map<std::string, std::string> blobs;
  std::string_view rest = *out;
  // An answer is "{id} {type} {size}", a line break, size bytes of content and one more line
  // break. The content may hold line breaks too, so only the size tells where the next header
  // starts.
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view header = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
    if (!is_valid_utf8(header)) return std::nullopt;
    auto fields = split(header, ' ');
    if (fields.size() < 3) continue;  // "{id} missing"
    auto size = size_number(fields[2]);
    // The line break after the content must be there as well: a size of 5 needs at least 6 bytes
    // left, or the answer was cut short.
    if (!size || *size >= rest.size()) return std::nullopt;
    blobs.insert_or_assign(std::string(fields[0]), std::string(rest.substr(0, *size)));
    rest.remove_prefix(*size + 1);
  }
  return blobs;
}

Versions one_by_one(const std::string& root, const std::string& path) {
  FileVersions read = read_file_versions(root, path);
  Versions v{std::move(read.mode), std::move(read.head), 0, std::move(read.worktree)};
  v.head_size = v.head ? v.head->size() : 0;
  return v;
}

// Reads both versions of the paths, with one ls-tree listing and one cat-file run where possible.
// Paths that these cannot settle go into by_one and are read singly at the end; prepare_chunk uses
// that set again for diffs and counts. The paths must be sorted, because by_one is checked against
// them with a binary search.
std::map<std::string, Versions> chunk_versions(const std::string& root, const std::vector<std::string>& paths,
                                               std::set<std::string>& by_one) {
  std::map<std::string, Versions> versions;
  auto listing = list_head(root, paths);
  std::vector<std::pair<std::string, std::string>> blob_list;  // path, object id
  for (const auto& path : paths) {
    if (!listing) {
      by_one.insert(path);
      continue;
    }
    auto it = listing->entries.find(path);
    if (it != listing->entries.end()) {
      // A folder or submodule in HEAD has no blob to fetch.
      if (it->second.type != "blob") {
        by_one.insert(path);
        continue;
      }
      Versions v{it->second.mode, std::nullopt, it->second.size, read_worktree_file(root, path)};
      // HEAD's content is fetched only when a line diff is still possible. For the other files the
      // listed size is enough for make_file_diff to decide.
      if (!v.worktree.special && !v.worktree.unreadable && it->second.size <= kBigFile &&
          v.worktree.size <= kBigFile && !v.worktree.binary) {
        blob_list.emplace_back(path, it->second.oid);
      }
      versions.insert_or_assign(path, std::move(v));
      continue;
    }
    std::string bare = path;
    while (bare.ends_with('/')) bare.pop_back();
    // The path, with or without a trailing "/", is a folder in HEAD, so it must not pass for a new
    // file.
    if (listing->folders.contains(bare)) {
      by_one.insert(path);
      continue;
    }
    // HEAD does not have the path: the mode comes from the working tree and the HEAD side stays
    // empty.
    versions.insert_or_assign(path, Versions{worktree_file_mode(root + "/" + path), std::nullopt, 0,
                                             read_worktree_file(root, path)});
  }
  if (!blob_list.empty()) {
    std::vector<std::string> oids;
    for (const auto& [path, oid] : blob_list) oids.push_back(oid);
    if (auto blobs = read_blobs(root, std::move(oids))) {
      for (const auto& [path, oid] : blob_list) {
        Versions& v = versions[path];
        auto found = blobs->find(oid);
        if (found == blobs->end()) {
          v.head.reset();
          v.head_size = 0;
        } else {
          v.head = found->second;
          v.head_size = found->second.size();
        }
      }
    } else {
      // When the batch answer fails, the versions stored above lack their HEAD content; the single
      // reads below replace them.
      for (const auto& [path, oid] : blob_list) by_one.insert(path);
    }
  }
  for (const auto& path : by_one) {
    if (std::binary_search(paths.begin(), paths.end(), path)) versions.insert_or_assign(path, one_by_one(root, path));
  }
  return versions;
}

// Sorts a file by its versions, with the first matching case deciding: unreadable, special, too
// big, binary, text on both sides, text on one side. Only text on both sides needs git's diff; for
// one side the single hunk is built here.
ChunkFile make_file_diff(const StatusEntry& entry, const std::map<std::string, Versions>& versions) {
  ChunkFile out;
  out.diff.path = entry.path;
  out.diff.status = entry.code;
  auto it = versions.find(entry.path);
  if (it == versions.end()) {
    out.state = DiffState::unreadable;
    return out;
  }
  const Versions& v = it->second;
  out.diff.mode = v.mode;
  if (v.worktree.unreadable) {
    // It exists but could not be read: committing or showing it as deleted would be wrong.
    log_line("owners: " + log_value(entry.path) + " could not be read, so it is left out");
    out.state = DiffState::unreadable;
    return out;
  }
  if (v.worktree.special) {
    out.diff.binary = true;
    return out;
  }
  // This must come before head is looked at: the content of a big file was not fetched, so a
  // tracked one would otherwise look newly added.
  if (std::max(v.head_size, v.worktree.size) > kBigFile) {
    out.diff.unusable = true;
    return out;
  }
  std::optional<std::string> head_text;
  bool head_binary = false;
  if (v.head) {
    head_text = bytes_to_text(*v.head);
    head_binary = !head_text;
  }
  if (head_binary || v.worktree.binary) {
    out.diff.binary = true;
    return out;
  }
  TextLines head_lines, work_lines;
  if (head_text) head_lines = split_text_lines(*head_text);
  if (v.worktree.text) work_lines = split_text_lines(*v.worktree.text);
  // A side that does not exist keeps the default true, so it does not count as lacking a final
  // line break.
  out.diff.head_newline = head_lines.ends_with_newline;
  out.diff.work_newline = work_lines.ends_with_newline;
  if (head_text && v.worktree.text) {
    out.diff.head_lines = std::move(head_lines.lines);
    out.state = DiffState::needs_diff;
    return out;
  }
  if (head_text) {
    out.diff.head_lines = head_lines.lines;
    if (!head_lines.lines.empty()) out.diff.hunks.push_back(Hunk{std::move(head_lines.lines), {}, 1});
  } else if (v.worktree.text && !work_lines.lines.empty()) {
    // A new file: one hunk adds its lines, with old start 0 as in git's own "@@ -0,0". An empty
    // file gets no hunk.
    out.diff.hunks.push_back(Hunk{{}, std::move(work_lines.lines), 0});
  }
  // No diff text was parsed for these hunks, so the cap is applied here.
  out.diff = finish_file_diff(std::move(out.diff));
  return out;
}

// A file of a chunk ready to be shared out: matched line by line, or whole with its counts.
struct PreparedFile {
  FileDiff diff;
  bool whole = false;
  LineCounts counts{0, 0};
  std::vector<HunkSlots> slots;
};

using EditsOf = std::function<const EditLists&(const std::string&)>;

// Added and removed lines of a diff text, for a file its own diff made unusable.
LineCounts diff_text_counts(std::string_view text) {
  // Added lines come first, removed ones second. Counting starts at "@@ -" and stops at the next
  // "diff --git ", so the "---" and "+++" file lines are left out: a hunk of "-a", "+b", "+c"
  // gives 2 and 1.
  LineCounts counts{0, 0};
  bool in_hunk = false;
  for (std::string_view line : split(text, '\n')) {
    if (line.starts_with("@@ -")) in_hunk = true;
    else if (line.starts_with("diff --git ")) in_hunk = false;
    else if (in_hunk && line.starts_with('+')) ++counts.first;
    else if (in_hunk && line.starts_with('-')) ++counts.second;
  }
  return counts;
}

// Works in two rounds. The first reads the versions while the likely diffs already run; the second
// counts the files known to be whole while the rest are diffed and matched. The result keeps the
// order of the chunk, and files that are unreadable, without a diff answer or without hunks are
// missing from it.
std::vector<PreparedFile> prepare_chunk(const std::string& root, const std::vector<StatusEntry>& chunk,
                                        const EditsOf& edits_of) {
  std::vector<std::string> paths;
  for (const auto& entry : chunk) paths.push_back(entry.path);
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  // Filled by chunk_versions in the first round and only read afterwards, so both pieces of the
  // second round may use it.
  std::set<std::string> by_one;
  // The files that will almost surely need a diff (tracked, changed, in the working tree as a
  // regular file within the cap) have it started at once, so git works on them while their
  // versions are read. Which files take a diff is still decided by the versions below.
  std::vector<std::string> guessed;
  for (const auto& entry : chunk) {
    if (entry.code != "M" && entry.code != "T") continue;
    struct stat st {};
    if (::lstat((root + "/" + entry.path).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) <= kBigFile) {
      guessed.push_back(entry.path);
    }
  }
  std::sort(guessed.begin(), guessed.end());
  guessed.erase(std::unique(guessed.begin(), guessed.end()), guessed.end());
  std::map<std::string, DiffResult> early;
  decltype(chunk_versions(root, paths, by_one)) versions;
  // The pieces write to different variables, early on one side and versions with by_one on the
  // other, so they need no lock. None of these may be read before run_all returns.
  run_all({
      [&] {
        if (!guessed.empty()) early = batch_diffs(root, guessed);
      },
      [&] { versions = chunk_versions(root, paths, by_one); },
  });
  std::vector<ChunkFile> files;
  files.reserve(chunk.size());
  for (const auto& entry : chunk) files.push_back(make_file_diff(entry, versions));
  // make_file_diff has taken what it needs; this frees the file contents before the second round.
  versions.clear();

  std::vector<std::string> count_list;
  for (const auto& file : files) {
    // Only files already known to be binary or unusable are listed. One that its own diff makes
    // unusable later is not, and keeps the counts of its diff text.
    if (file.state == DiffState::ready && needs_numstat(by_one, file.diff.path, file.diff.status, &file.diff)) {
      count_list.push_back(file.diff.path);
    }
  }
  std::sort(count_list.begin(), count_list.end());
  count_list.erase(std::unique(count_list.begin(), count_list.end()), count_list.end());
  // The counts of a huge file can take as long as all the diffs together: they run beside them.
  decltype(batch_counts(root, count_list)) batch;
  std::vector<PreparedFile> prepared;
  // The first piece reads count_list and writes batch; the second changes files and prepared.
  // count_list holds copies of the paths, so moving the files out does not disturb it.
  run_all({
      [&] { batch = batch_counts(root, count_list); },
      [&] {
        std::vector<std::string> diff_list;
        std::set<std::string> listed;
        for (const auto& file : files) {
          // Files of by_one stay out of the batch and get a diff run of their own below.
          if (file.state != DiffState::needs_diff || by_one.contains(file.diff.path)) continue;
          if (listed.insert(file.diff.path).second) diff_list.push_back(file.diff.path);
        }
        // A file that needs a diff but was not guessed (a staged deletion whose file is back, say)
        // is asked for now; guessed files that need none are left out.
        std::map<std::string, DiffResult> diffs;
        std::vector<std::string> missing;
        for (const auto& path : diff_list) {
          // Moving the early answer out is fine because diff_list names a path only once.
          if (auto found = early.find(path); found != early.end()) diffs.insert_or_assign(path, std::move(found->second));
          else missing.push_back(path);
        }
        if (!missing.empty()) diffs.merge(batch_diffs(root, missing));

        for (auto& file : files) {
          if (file.state == DiffState::unreadable) continue;
          PreparedFile out;
          if (file.state == DiffState::needs_diff) {
            auto found = diffs.find(file.diff.path);
            // The answer is copied, so a second entry for the same path still finds it. A path
            // without an answer is diffed alone.
            DiffResult text = found != diffs.end() ? found->second : diff_one_file(root, file.diff.path);
            if (!text) continue;
            // The path, status, mode and line-break flags set by make_file_diff carry over;
            // parsing fills in the hunks and may mark the file unusable.
            file.diff = parse_file_diff(std::move(file.diff), *text);
            // A diff too long to split into lines still has counts: those of its text.
            if (file.diff.unusable) out.counts = diff_text_counts(*text);
          }
          out.diff = std::move(file.diff);
          const FileDiff& diff = out.diff;
          if (diff.binary || diff.unusable) {
            out.whole = true;
            // Untracked files and those of by_one are not in the batch counts, so they are counted
            // here. Other whole files get theirs once both pieces are done.
            if (diff.status == "??") out.counts = numstat_for_file(root, diff.path, "??");
            else if (by_one.contains(diff.path)) out.counts = numstat_for_file(root, diff.path, diff.status);
            prepared.push_back(std::move(out));
            continue;
          }
          // There are no lines to share out, as with an empty new file or a change of mode alone.
          if (diff.hunks.empty()) continue;
          out.slots = match_file_lines(diff.hunks, diff.status, edits_of(diff.path));
          prepared.push_back(std::move(out));
        }
      },
  });
  // Only now is batch complete. A path it lacks keeps the counts it has, such as those taken from
  // its diff text.
  for (PreparedFile& file : prepared) {
    if (!file.whole || file.diff.status == "??" || by_one.contains(file.diff.path)) continue;
    if (auto it = batch.find(file.diff.path); it != batch.end()) file.counts = it->second;
  }
  return prepared;
}

// The view's status run: its entries, and what it says of the index against HEAD.
struct ViewStatus {
  std::vector<StatusEntry> entries;
  // Paths whose index entry differs from HEAD, sorted and without duplicates; a staged rename
  // gives both its names.
  std::vector<std::string> staged;
  bool unmerged = false;
};

// The same output is read twice: parse_porcelain_z makes the entries, and the loop below takes the
// index column for staged and unmerged.
std::expected<ViewStatus, std::string> view_status(const std::string& root) {
  auto out = git_output(root, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--", "."});
  if (!out) return std::unexpected(out.error());
  ViewStatus status;
  status.entries = parse_porcelain_z(*out);
  // Records are "XY path", X for the index against HEAD; a rename or copy names its source in
  // the next record. A staged rename changes both paths, a copy only the new one.
  auto pieces = split(*out, '\0');
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    // The shortest record has two codes, a blank and a path of one character.
    if (piece.size() < 4) continue;
    char x = piece[0], y = piece[1];
    std::optional<std::string_view> source;
    if (x == 'R' || x == 'C' || y == 'R' || y == 'C') {
      while (i + 1 < pieces.size() && pieces[i + 1].empty()) ++i;
      // Stepping over the source keeps it from being read as a record of its own.
      if (i + 1 < pieces.size()) source = pieces[++i];
    }
    // Git's codes for an unmerged path: a U on either side, or AA or DD.
    if (x == 'U' || y == 'U' || (x == 'A' && y == 'A') || (x == 'D' && y == 'D')) status.unmerged = true;
    if (x == ' ' || x == '?' || x == '!') continue;
    status.staged.emplace_back(piece.substr(3));
    if (x == 'R' && source) status.staged.emplace_back(*source);
  }
  std::sort(status.staged.begin(), status.staged.end());
  status.staged.erase(std::unique(status.staged.begin(), status.staged.end()), status.staged.end());
  return status;
}

// Whole path parts are compared, so "/repo2/x" is not under "/repo" as it would be by text prefix.
// With root "/repo", "/repo/src/x.c" gives "src/x.c"; the root itself gives none.
std::optional<std::string> relative_to(const std::vector<std::string>& root, const std::vector<std::string>& parts) {
  if (parts.size() <= root.size() || !std::equal(root.begin(), root.end(), parts.begin())) return std::nullopt;
  std::string rel;
  for (std::size_t i = root.size(); i < parts.size(); ++i) {
    if (!rel.empty()) rel += '/';
    rel += parts[i];
  }
  return rel;
}

}  // namespace

// Fails when HEAD names no commit or the status run fails; a failed branch question only leaves
// the name empty.
std::expected<AttributedLines, std::string> lines_by_owner(const std::string& root,
                                                           const std::vector<SessionEdits>& sessions) {
  // The three first questions do not depend on each other: they run side by side and their
  // answers are looked at in order, so a failure reads as it would one after another.
  decltype(git_output(root, {})) branch, head;
  decltype(view_status(root)) status;
  run_all({
      [&] { branch = git_output(root, {"rev-parse", "--abbrev-ref", "HEAD"}); },
      [&] { status = view_status(root); },
      [&] { head = git_output(root, {"rev-parse", "--verify", "-q", "HEAD"}); },
  });
  if (!head) return std::unexpected(std::string(kNoCommits));
  AttributedLines result;
  result.view.root = utf8_lossy(root);
  result.view.head = std::string(trim(*head));
  result.view.branch = branch ? std::string(trim(*branch)) : std::string();
  if (!status) return std::unexpected(status.error());
  result.staged = std::move(status->staged);
  result.unmerged = status->unmerged;

  std::error_code ec;
  fs::path canonical = fs::canonical(root, ec);
  const auto root_parts = path_parts(root);
  // Edits may name files through a link or by the resolved path, so both forms of the root are
  // tried. When resolving fails, the root as given serves for both.
  const auto canonical_parts = path_parts(ec ? root : canonical.string());
  std::unordered_map<std::string, EditLists> index;
  for (std::size_t s = 0; s < sessions.size(); ++s) {
    for (const FileEdit& edit : sessions[s].edits) {
      auto parts = path_parts(edit.path);
      auto rel = relative_to(root_parts, parts);
      if (!rel) rel = relative_to(canonical_parts, parts);
      if (!rel) continue;
      // lists[s] holds the edits of session s, in that session's order. They are pointers into
      // sessions, which must stay unchanged until the shares are built.
      auto& lists = index[*rel];
      if (lists.empty()) lists.resize(sessions.size());
      lists[s].push_back(&edit);
    }
  }
  // One empty list per session, so a path nobody edited can be indexed by session like any other.
  const EditLists no_edits(sessions.size());
  const EditsOf edits_of = [&](const std::string& path) -> const EditLists& {
    // Chunks call this at the same time, so it must only look up: index[path] would insert and
    // could disturb the other readers.
    auto it = index.find(path);
    return it == index.end() ? no_edits : it->second;
  };

  // Chunks are read and matched side by side (their git runs overlap); their shares are then
  // added in status order, so the groups never depend on which chunk finished first.
  std::vector<std::vector<StatusEntry>> chunks;
  const std::vector<StatusEntry>& entries = status->entries;
  for (std::size_t begin = 0; begin < entries.size(); begin += kStatusChunk) {
    std::size_t end = std::min(entries.size(), begin + kStatusChunk);
    chunks.emplace_back(entries.begin() + static_cast<std::ptrdiff_t>(begin),
                        entries.begin() + static_cast<std::ptrdiff_t>(end));
  }
  OwnerShares shares;
  // With 10 chunks the waves cover 0 to 3, 4 to 7, and 8 and 9.
  for (std::size_t wave = 0; wave < chunks.size(); wave += kParallelChunks) {
    const std::size_t wave_end = std::min(chunks.size(), wave + kParallelChunks);
    // Sized before the pieces start, so each one writes to its own slot and nothing is reallocated
    // under them.
    std::vector<std::vector<PreparedFile>> done(wave_end - wave);
    std::vector<std::function<void()>> pieces;
    for (std::size_t c = wave; c < wave_end; ++c) {
      // c is captured by value because the loop moves on before the piece runs; the rest by
      // reference, as it outlives run_all.
      pieces.push_back([&, c] { done[c - wave] = prepare_chunk(root, chunks[c], edits_of); });
    }
    run_all(std::move(pieces));
    for (auto& chunk_files : done) {
      for (PreparedFile& file : chunk_files) {
        const FileDiff& diff = file.diff;
        result.modes.insert_or_assign(diff.path, diff.mode);
        const EditLists& edits = edits_of(diff.path);
        if (file.whole) add_whole_file(shares, diff, edits, file.counts.first, file.counts.second, sessions, root);
        else add_matched_file(shares, diff, file.slots, edits, sessions);
      }
    }
  }

  for (auto& [slot, draft] : shares.drafts) {
    // The drafts are moved out here, so shares.drafts is spent after this loop; only new_texts is
    // still taken from shares.
    result.view.groups.push_back(build_owner_group(std::move(draft), sessions, result.view.head));
  }
  order_groups(result.view.groups);
  result.new_texts = std::move(shares.new_texts);
  return result;
}

}  // namespace hk::owners
