#include "programs/commit_details.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <functional>
#include <unordered_set>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/runtime.h"
#include "core/text.h"
#include "programs/git_runner.h"

namespace hk {
namespace fs = std::filesystem;
namespace {

std::atomic<std::uint64_t> g_index_copies{0};  // keeps the temporary folders of one process apart

std::int64_t read_seconds(std::string_view text) {
  text = trim(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return 0;
  return value;
}

std::string first_word(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  std::size_t end = start;
  while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
  return std::string(text.substr(start, end - start));
}

// Splits at 0x1F into at most n fields; the last one keeps any further separators.
std::vector<std::string_view> split_fields(std::string_view text, std::size_t n) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < n) {
    auto at = text.find('\x1f');
    if (at == std::string_view::npos) break;
    fields.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  fields.push_back(text);
  return fields;
}

// The empty tree of this repository's hash kind: git reads it from standard input, which is
// the null device.
std::expected<std::string, std::string> empty_tree(const std::string& root) {
  auto tree = git_output(root, {"hash-object", "-t", "tree", "--stdin"});
  if (!tree) return std::unexpected(tree.error());
  return std::string(trim(*tree));
}

// What the work tree is compared with: HEAD, or the empty tree before the first commit, so
// files staged in a new repository still show as additions.
std::expected<std::string, std::string> work_tree_base(const std::string& root) {
  if (git_output(root, {"rev-parse", "--verify", "-q", "HEAD"})) return std::string("HEAD");
  return empty_tree(root);
}

std::expected<CommitDetails, std::string> commit(const std::string& root, const std::string& hash) {
  // "--" keeps a hash that is also a file name from reading as a path.
  auto shown = git_output(root, {"show", "-s", "--no-color", "--format=%P%x1f%an%x1f%ae%x1f%at%x1f%B", hash, "--"});
  if (!shown) return std::unexpected(shown.error());
  auto fields = split_fields(*shown, 5);
  if (fields.size() < 5) return std::unexpected("Could not read commit " + hash);

  std::string base = first_word(fields[0]);
  if (base.empty()) {
    auto tree = empty_tree(root);
    if (!tree) return std::unexpected(tree.error());
    base = *tree;
  }
  const std::vector<std::string> diff = {"diff", "--no-color", "--no-ext-diff", "--no-renames"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = diff;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  auto names = git_output(root, with({"--name-status", "-z", base, hash, "--"}));
  if (!names) return std::unexpected(names.error());
  std::vector<std::pair<std::string, std::string>> pairs;
  std::optional<std::string> letter;
  for (auto piece : split(*names, '\0')) {
    if (piece.empty()) continue;
    if (!letter) {
      letter = std::string(piece.substr(0, 1));
      continue;
    }
    pairs.emplace_back(std::string(piece), *letter);
    letter.reset();
  }
  auto numstat = git_output(root, with({"--numstat", "-z", base, hash, "--"}));
  if (!numstat) return std::unexpected(numstat.error());
  auto patch = git_output(root, with({base, hash, "--"}));
  if (!patch) return std::unexpected(patch.error());

  CommitDetails details;
  details.root = root;
  details.author = std::string(fields[1]);
  details.email = std::string(fields[2]);
  details.time = read_seconds(fields[3]);
  details.body = std::string(trim(fields[4]));
  details.files = merge_status_numstat(pairs, collect_numstat_z(*numstat));
  details.diff = std::move(*patch);
  details.clipped = cut_patch(details.diff);
  return details;
}

// New files one at a time, compared with /dev/null outside any index.
void new_files_one_by_one(const std::string& top, const std::vector<std::string>& paths,
                          std::vector<NumstatLine>& numstat, std::string& patch) {
  GitRunOptions query;
  query.query = true;
  for (const auto& path : paths) {
    auto counts =
        run_git_with(top, {"diff", "--no-color", "--no-ext-diff", "--no-index", "--numstat", "--", "/dev/null", path}, query);
    if (counts) {
      for (auto line : split(counts->out, '\n')) {
        auto parsed = parse_numstat_line(line);
        if (!parsed) continue;
        parsed->path = path;
        numstat.push_back(std::move(*parsed));
        break;
      }
    }
    if (patch.size() >= kPatchCap) continue;
    auto file_patch = run_git_with(top, {"diff", "--no-color", "--no-ext-diff", "--no-index", "--", "/dev/null", path}, query);
    if (file_patch) patch += file_patch->out;
  }
}

// git matches every index entry against every path given, so a run over thousands of paths
// costs entries times paths. Past this many new files the copy of the index takes all new
// files at once ("add -N -- .") and the whole numstat is read and filtered instead.
constexpr std::size_t kPathListRunMax = 1000;

// The output of a diff asked for "--numstat -z -p": the counts, an empty record, then the
// patch exactly as a diff asked for the patch alone prints it. No count record is empty (each
// names a path), so the first empty one is the border.
std::pair<std::string_view, std::string_view> split_counts_and_patch(std::string_view output) {
  std::size_t at = 0;
  while (at < output.size()) {
    auto end = output.find('\0', at);
    if (end == std::string_view::npos) break;
    if (end == at) return {output.substr(0, at), output.substr(at + 1)};
    at = end + 1;
  }
  return {output, {}};
}

// An index in a private folder that holds intent-to-add entries for the new files, so that
// one numstat and one patch run cover them all while the user's own index is never written.
// Up to kPathListRunMax files it starts empty: git then matches the paths against the new
// entries alone, not against every tracked file, and a diff limited to the new paths finds
// nothing else in it. Past that it is a copy of the user's index that takes every new file
// at once, and the whole tree's numstat is read and filtered.
class NewFilesIndex {
  inline static const std::vector<std::string> kDiff = {"diff", "--no-color", "--no-ext-diff", "--no-renames"};

 public:
  NewFilesIndex(const std::string& top, const std::vector<std::string>& paths) : top_(top), paths_(paths) {}
  ~NewFilesIndex() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  NewFilesIndex(const NewFilesIndex&) = delete;
  NewFilesIndex& operator=(const NewFilesIndex&) = delete;

  // Makes the index with the new files in it; false when it could not be made.
  bool prepare() {
    auto folder = make_private_temp_dir(fmt::format("harborkit-new-files-{}-{}-", ::getpid(), g_index_copies++));
    if (!folder) return false;
    folder_ = *folder;
    fs::path index = folder_ / "index";
    if (whole_tree()) {
      auto index_path = git_output(top_, {"rev-parse", "--git-path", "index"});
      if (!index_path) return false;
      fs::path own = std::string(trim(*index_path));
      if (own.is_relative()) own = fs::path(top_) / own;
      std::error_code ec;
      // A repository where nothing was ever added has no index yet; git starts the copy itself.
      if (fs::exists(own, ec) && !fs::copy_file(own, index, ec)) return false;
    }
    env_.env = {{"GIT_INDEX_FILE", index.string()}, {"GIT_LITERAL_PATHSPECS", "1"}};
    env_.query = true;
    // The whole tree's new files are exactly the untracked files status just listed; tracked
    // files the add may touch in the copy do not change a diff against a tree.
    ready_ = run_git_paths(top_, {"add", "-N"}, whole_tree() ? std::vector<std::string>{"."} : paths_, env_).has_value();
    return ready_;
  }

  // The counts of every new file; they need no budget, so they are read while the tracked
  // diff still runs.
  std::optional<std::vector<NumstatLine>> counts(const std::string& base) const {
    if (!ready_) return std::nullopt;
    std::vector<std::string> args = kDiff;
    args.insert(args.end(), {"--numstat", "-z", base});
    auto numstat = run_git_paths(top_, args, whole_tree() ? std::vector<std::string>{} : paths_, env_);
    if (!numstat) return std::nullopt;
    auto lines = collect_numstat_z(*numstat);
    if (whole_tree()) {
      std::unordered_set<std::string_view> wanted(paths_.begin(), paths_.end());
      std::erase_if(lines, [&](const NumstatLine& line) { return !wanted.contains(line.path); });
    }
    return lines;
  }

  // The patch of the new files that fit the budget; partial when some that fit were left out.
  std::optional<std::pair<std::string, bool>> patch(const std::string& base, std::uint64_t budget) const {
    if (!ready_) return std::nullopt;
    auto taken = take_within_size(paths_, budget, top_);
    bool partial = false;
    if (taken.size() > kPathListRunMax) {
      taken.resize(kPathListRunMax);
      partial = true;
    }
    if (taken.empty()) return std::pair{std::string(), partial};
    std::vector<std::string> args = kDiff;
    args.push_back(base);
    auto patch = run_git_paths(top_, args, taken, env_);
    if (!patch) return std::nullopt;
    return std::pair{std::move(*patch), partial};
  }

 private:
  bool whole_tree() const { return paths_.size() > kPathListRunMax; }

  std::string top_;
  std::vector<std::string> paths_;
  fs::path folder_;
  GitRunOptions env_;
  bool ready_ = false;
};

// Runs a diff over a long path list in chunks (or once over the whole tree when the list is
// empty); a failed chunk fails the whole diff.
std::expected<std::string, std::string> diff_paths(const std::string& top, const std::vector<std::string>& args,
                                                   const std::vector<std::string>& paths, bool stop_at_cap) {
  std::string joined;
  auto chunks = chunk_paths(paths);
  if (chunks.empty()) chunks.emplace_back();
  for (const auto& chunk : chunks) {
    if (stop_at_cap && joined.size() > kPatchCap) break;
    std::vector<std::string> argv = args;
    argv.push_back("--");
    argv.insert(argv.end(), chunk.begin(), chunk.end());
    auto output = git_output(top, argv);
    if (!output) return std::unexpected(output.error());
    joined += *output;
  }
  return joined;
}

// True when the status holds a rename or copy record, whose source path no entry names.
bool has_rename_or_copy(std::string_view status) {
  for (auto piece : split(status, '\0')) {
    if (piece.size() < 4) continue;
    // Pieces up to the first such record are all entries, never a source path.
    if (piece[0] == 'R' || piece[0] == 'C' || piece[1] == 'R' || piece[1] == 'C') return true;
  }
  return false;
}

// The whole tree's tracked changes against base: counts and patch from one run.
std::expected<std::string, std::string> whole_tree_diff(const std::string& root, const std::string& base) {
  return git_output(root, {"diff", "--no-color", "--no-ext-diff", "--no-renames", "--numstat", "-z", "-p", base, "--"});
}

std::expected<CommitDetails, std::string> uncommitted(const std::string& root) {
  const std::vector<std::string> diff = {"diff", "--no-color", "--no-ext-diff", "--no-renames"};
  // The status and the tracked changes' diff are read-only and independent, so they run side
  // by side. The tracked changes are every tracked change of the work tree, so a diff of the
  // whole tree names exactly the status's tracked entries and needs no path list from it
  // (git matches each index entry against each listed path, which costs more than the diff).
  // It is taken against HEAD at once; only when that fails is there a question whether HEAD
  // exists at all.
  std::expected<std::string, std::string> status(""), whole_tree("");
  std::expected<std::string, std::string> base(std::string("HEAD"));
  std::vector<std::string> untracked;
  std::optional<NewFilesIndex> new_files;
  std::optional<std::vector<NumstatLine>> new_counts;
  std::vector<NumstatLine> unreadable;
  // The new files' index is made as soon as the status has named them, while the tracked
  // diff still runs; their diff comes after it, as the tracked patch's length sets the
  // budget of theirs.
  run_all({
      [&] {
        whole_tree = whole_tree_diff(root, "HEAD");
        if (!whole_tree) {
          base = work_tree_base(root);
          if (base && *base != "HEAD") whole_tree = whole_tree_diff(root, *base);
        }
      },
      [&] {
        status = git_output(root, {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
        if (!status) return;
        untracked = untracked_files(parse_porcelain_z(*status));
        // Big files count as binary without git reading them whole, on either way below.
        unreadable = take_unreadable_untracked(untracked, root);
        if (untracked.size() < 3) return;
        new_files.emplace(root, untracked);
        // Against HEAD at once; in a repository without a commit yet this fails, and the
        // counts are taken again below against the empty tree.
        if (new_files->prepare()) new_counts = new_files->counts("HEAD");
      },
  });
  if (!status) return std::unexpected(status.error());
  CommitDetails details;
  details.root = root;
  // The status already names every changed path relative to the top folder; asking again
  // for each path would only repeat it (and a long list would not fit a command line).
  auto entries = parse_porcelain_z(*status);
  // An empty record would read as a commit with no author, files or message; a clean work
  // tree is said in words instead.
  if (entries.empty()) return std::unexpected("There are no uncommitted changes in " + root + ".");
  if (!base) return std::unexpected(base.error());

  std::vector<std::string> tracked = tracked_paths(entries);
  std::string counts, patch;
  if (!tracked.empty()) {
    if (has_rename_or_copy(*status)) {
      // The source of a rename or copy would show up in a diff of the whole tree besides the
      // status's entries, so then the paths are listed.
      std::vector<std::string> numstat_args = diff;
      numstat_args.insert(numstat_args.end(), {"--numstat", "-z", *base});
      std::vector<std::string> patch_args = diff;
      patch_args.push_back(*base);
      std::expected<std::string, std::string> listed_counts(""), listed_patch("");
      run_all({
          [&] { listed_patch = diff_paths(root, patch_args, tracked, true); },
          [&] { listed_counts = diff_paths(root, numstat_args, tracked, false); },
      });
      if (!listed_counts) return std::unexpected(listed_counts.error());
      if (!listed_patch) return std::unexpected(listed_patch.error());
      counts = std::move(*listed_counts);
      patch = std::move(*listed_patch);
    } else {
      if (!whole_tree) return std::unexpected(whole_tree.error());
      auto [counted, patched] = split_counts_and_patch(*whole_tree);
      counts = std::string(counted);
      patch = std::string(patched);
    }
  }

  std::vector<NumstatLine> numstat = collect_numstat_z(counts);
  numstat.insert(numstat.end(), std::make_move_iterator(unreadable.begin()), std::make_move_iterator(unreadable.end()));
  bool partial = false;
  if (untracked.size() >= 3 && new_files) {
    if (!new_counts && *base != "HEAD") new_counts = new_files->counts(*base);
    // The new files' patch gets what the tracked patch left of the cap.
    std::uint64_t budget = patch.size() < kPatchCap ? kPatchCap - patch.size() : 0;
    if (new_counts) {
      if (auto added = new_files->patch(*base, budget)) {
        numstat.insert(numstat.end(), new_counts->begin(), new_counts->end());
        patch += added->first;
        partial = added->second;
        untracked.clear();
      }
    }
  }
  new_files_one_by_one(root, untracked, numstat, patch);

  details.files = merge_entries_numstat(entries, numstat);
  details.diff = std::move(patch);
  details.clipped = cut_patch(details.diff) || partial;
  return details;
}

}  // namespace

Json commit_details_json(const CommitDetails& details) {
  Json out = Json::object();
  out["root"] = details.root;
  out["author"] = details.author;
  out["email"] = details.email;
  out["time"] = details.time;
  out["body"] = details.body;
  out["files"] = git_files_json(details.files);
  out["diff"] = details.diff;
  out["clipped"] = details.clipped;
  return out;
}

bool is_commit_hash(std::string_view hash) {
  if (hash.size() < 4 || hash.size() > 64) return false;
  for (char c : hash) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::expected<CommitDetails, std::string> git_commit_blocking(const std::string& cwd, const std::string& hash) {
  // The hash is checked before any git run, so it can never reach git as an option.
  if (!hash.empty() && !is_commit_hash(hash)) return std::unexpected(hash + " is not a commit hash");
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  if (hash.empty()) return uncommitted(*root);
  return commit(*root, hash);
}

}  // namespace hk
