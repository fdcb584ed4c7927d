#include "programs/commit_details.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <functional>
#include <future>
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

struct NewFilesDiff {
  std::vector<NumstatLine> numstat;
  std::string patch;
  bool partial = false;  // some files that fit the budget were left out of the patch
};

// Many new files at a fixed cost: a copy of the index in a private folder gets intent-to-add
// entries for them, so one numstat and one patch run cover them all while the user's own
// index is never written.
std::optional<NewFilesDiff> new_files_in_index_copy(const std::string& top, const std::string& base,
                                                    const std::vector<std::string>& paths,
                                                    const std::function<std::uint64_t()>& budget) {
  auto index_path = git_output(top, {"rev-parse", "--git-path", "index"});
  if (!index_path) return std::nullopt;
  fs::path index = std::string(trim(*index_path));
  if (index.is_relative()) index = fs::path(top) / index;

  auto folder = make_private_temp_dir(fmt::format("harborkit-new-files-{}-{}-", ::getpid(), g_index_copies++));
  if (!folder) return std::nullopt;
  struct RemoveAfter {
    fs::path dir;
    ~RemoveAfter() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } remove_after{*folder};

  fs::path copy = *folder / "index";
  std::error_code ec;
  // A repository where nothing was ever added has no index yet; git starts the copy itself.
  if (fs::exists(index, ec) && !fs::copy_file(index, copy, ec)) return std::nullopt;
  GitRunOptions env;
  env.env = {{"GIT_INDEX_FILE", copy.string()}, {"GIT_LITERAL_PATHSPECS", "1"}};
  env.query = true;
  const bool whole_tree = paths.size() > kPathListRunMax;
  // The whole tree's new files are exactly the untracked files status just listed; tracked
  // files the add may touch in the copy do not change a diff against a tree.
  if (!run_git_paths(top, {"add", "-N"}, whole_tree ? std::vector<std::string>{"."} : paths, env)) {
    return std::nullopt;
  }
  const std::vector<std::string> diff = {"diff", "--no-color", "--no-ext-diff", "--no-renames"};
  std::vector<std::string> numstat_args = diff;
  numstat_args.insert(numstat_args.end(), {"--numstat", "-z", base});
  auto numstat = run_git_paths(top, numstat_args, whole_tree ? std::vector<std::string>{} : paths, env);
  if (!numstat) return std::nullopt;
  NewFilesDiff result{collect_numstat_z(*numstat), {}, false};
  if (whole_tree) {
    std::unordered_set<std::string_view> wanted(paths.begin(), paths.end());
    std::erase_if(result.numstat, [&](const NumstatLine& line) { return !wanted.contains(line.path); });
  }
  auto taken = take_within_size(paths, budget(), top);
  if (taken.size() > kPathListRunMax) {
    taken.resize(kPathListRunMax);
    result.partial = true;
  }
  if (taken.empty()) return result;
  std::vector<std::string> patch_args = diff;
  patch_args.push_back(base);
  auto patch = run_git_paths(top, patch_args, taken, env);
  if (!patch) return std::nullopt;
  result.patch = std::move(*patch);
  return result;
}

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

std::expected<CommitDetails, std::string> uncommitted(const std::string& root) {
  auto status = git_output(root, {"status", "--porcelain=v1", "-z", "--untracked-files=all"});
  if (!status) return std::unexpected(status.error());
  CommitDetails details;
  details.root = root;
  // The first status already names every changed path relative to the top folder; asking
  // again for each path would only repeat it (and a long list would not fit a command line).
  auto entries = parse_porcelain_z(*status);
  // An empty record would read as a commit with no author, files or message; a clean work
  // tree is said in words instead.
  if (entries.empty()) return std::unexpected("There are no uncommitted changes in " + root + ".");

  auto base = work_tree_base(root);
  if (!base) return std::unexpected(base.error());
  const std::vector<std::string> diff = {"diff", "--no-color", "--no-ext-diff", "--no-renames"};
  // The tracked counts, the tracked patch and the new files' index copy are read-only and
  // independent, so their git runs go side by side; only the new files' patch waits for the
  // tracked patch, whose length sets its budget.
  std::vector<std::string> tracked = tracked_paths(entries);
  const bool any_tracked = !tracked.empty();
  // The tracked entries are every tracked change of the work tree, so a diff of the whole
  // tree names exactly them and needs no path list (git matches each index entry against
  // each listed path, which costs more than the diff). Only the source of a rename or copy
  // would show up in addition, so then the paths are listed.
  if (any_tracked && !has_rename_or_copy(*status)) tracked.clear();
  std::vector<std::string> numstat_args = diff;
  numstat_args.insert(numstat_args.end(), {"--numstat", "-z", *base});
  std::vector<std::string> patch_args = diff;
  patch_args.push_back(*base);

  std::expected<std::string, std::string> counts(""), tracked_patch("");
  // The new files' budget waits for the tracked patch. The patch is the first piece, so it
  // is taken before the new files' piece and never waits behind it.
  std::promise<void> patch_done;
  std::shared_future<void> patch_ready = patch_done.get_future().share();
  auto untracked = untracked_files(entries);
  std::vector<NumstatLine> numstat;
  std::optional<NewFilesDiff> added;
  run_all({
      [&] {
        if (any_tracked) tracked_patch = diff_paths(root, patch_args, tracked, true);
        patch_done.set_value();
      },
      [&] {
        if (any_tracked) counts = diff_paths(root, numstat_args, tracked, false);
      },
      [&] {
        // Big files count as binary without git reading them whole, on either way below.
        numstat = take_unreadable_untracked(untracked, root);
        if (untracked.size() < 3) return;
        added = new_files_in_index_copy(root, *base, untracked, [&] {
          patch_ready.wait();
          std::size_t so_far = tracked_patch ? tracked_patch->size() : 0;
          return std::uint64_t{so_far < kPatchCap ? kPatchCap - so_far : 0};
        });
      },
  });
  std::optional<std::string> tracked_error;
  std::string patch;
  if (counts) {
    auto counted = collect_numstat_z(*counts);
    numstat.insert(numstat.begin(), std::make_move_iterator(counted.begin()), std::make_move_iterator(counted.end()));
  } else {
    tracked_error = counts.error();
  }
  if (tracked_patch) patch = std::move(*tracked_patch);
  else tracked_error = tracked_patch.error();
  if (tracked_error) return std::unexpected(*tracked_error);
  bool partial = false;
  if (added) {
    numstat.insert(numstat.end(), added->numstat.begin(), added->numstat.end());
    patch += added->patch;
    partial = added->partial;
    untracked.clear();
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
