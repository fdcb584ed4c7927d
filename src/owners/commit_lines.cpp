#include "owners/commit_lines.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "core/text.h"
#include "gitops/repo_lock.h"
#include "owners/owner_git.h"
#include "programs/git_runner.h"

namespace hk::owners {

namespace fs = std::filesystem;

namespace {

// Runs the commits of owners' lines one after another, from the recomputed view to the
// answer. Taken before the repository's lock and by nothing else.
std::mutex& commit_lines_lock() {
  static std::mutex* m = new std::mutex();
  return *m;
}

std::string first_line_of(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(line);
}

// probe, when given, answers the common case (HEAD unchanged) without starting git; any other
// answer is left to rev-parse, whose failure text is the one the user sees.
std::expected<void, std::string> check_head(const std::string& root, const std::string& head,
                                            HeadProbe* probe = nullptr) {
  if (probe && probe->head() == head) return {};
  auto now = git_output(root, {"rev-parse", "--verify", "-q", "HEAD"});
  if (!now) return std::unexpected(now.error());
  if (trim(*now) != head) return std::unexpected(std::string(kMoved));
  return {};
}

// The real index's file, made absolute; none when git cannot name it.
std::optional<std::string> real_index_path(const std::string& root) {
  auto real = git_output(root, {"rev-parse", "--git-path", "index"});
  if (!real) return std::nullopt;
  fs::path path(std::string(trim(*real)));
  if (path.is_relative()) path = fs::path(root) / path;
  return path.string();
}

std::int64_t now_ns() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(0, ns.count());
}

// The temporary index of one commit, made ready while the view is computed: a private folder,
// and in it a copy of the real index with git already started to update it, so that reading
// the copy overlaps the view. When the real index cannot be read, only the folder and the
// index's name are ready. The folder and everything in it go away with this.
struct PreparedIndex {
  std::optional<IndexSeed> seed;
  std::expected<fs::path, std::string> folder = std::unexpected(std::string());
  std::string index_path;
  std::unique_ptr<LateInputGit> update;  // waits for the entries that differ from the copy
  std::unique_ptr<HeadProbe> probe;      // answers the HEAD checks
  std::vector<std::unique_ptr<LateInputGit>> blobs;  // by chosen file, for the first few
  std::unique_ptr<LateInputGit> short_name;          // names the new commit once asked

  PreparedIndex() = default;
  PreparedIndex(PreparedIndex&& other) noexcept
      : seed(std::move(other.seed)), folder(std::move(other.folder)), index_path(std::move(other.index_path)),
        update(std::move(other.update)), probe(std::move(other.probe)), blobs(std::move(other.blobs)),
        short_name(std::move(other.short_name)) {
    other.folder = fs::path();  // the folder is this one's to remove now
  }
  PreparedIndex& operator=(PreparedIndex&&) = delete;
  ~PreparedIndex() {
    discard();
    short_name.reset();
  }
  // git is done with the copy before the folder is removed. The commit's name may still be
  // asked for afterwards.
  void discard() {
    update.reset();
    probe.reset();
    blobs.clear();
    if (folder && !folder->empty()) {
      std::error_code ec;
      fs::remove_all(*folder, ec);
      folder = fs::path();
    }
  }
};

// The blobs of at most this many chosen files are started ahead; more would only crowd the
// machine while the view is computed.
constexpr std::size_t kEarlyBlobs = 8;

PreparedIndex prepare_index(const std::string& root, const std::vector<std::string>& files) {
  PreparedIndex prepared;
  prepared.probe = HeadProbe::start(root);
  if (auto started = LateInputGit::start(root, {"rev-list", "--no-walk", "--stdin", "--abbrev-commit"}, std::nullopt)) {
    prepared.short_name = std::move(*started);
  }
  for (std::size_t i = 0; i < files.size() && i < kEarlyBlobs; ++i) {
    auto started = LateInputGit::start(root, {"hash-object", "-w", "--stdin", "--path=" + files[i]}, std::nullopt);
    prepared.blobs.push_back(started ? std::move(*started) : nullptr);
  }
  if (auto path = real_index_path(root)) prepared.seed = read_index_seed(*path);
  prepared.folder = make_private_temp_dir("harborkit-commit-");
  if (!prepared.folder) return prepared;
  prepared.index_path =
      (*prepared.folder / fmt::format("harborkit-index-{}-{}", static_cast<long>(::getpid()), now_ns())).string();
  if (prepared.seed && write_index_copy(prepared.index_path, *prepared.seed)) {
    auto started = LateInputGit::start(root, {"update-index", "--add", "--remove", "-z", "--index-info"},
                                       prepared.index_path);
    if (started) prepared.update = std::move(*started);
    else ::unlink(prepared.index_path.c_str());
  }
  return prepared;
}

}  // namespace

namespace {

// The refusal of an operation git left waiting, from its marker files; none when there is none.
std::optional<std::string> operation_marker_refusal(const std::string& root) {
  static constexpr std::pair<std::string_view, std::string_view> kMarkers[] = {
      {"MERGE_HEAD", "A merge"},   {"CHERRY_PICK_HEAD", "A cherry-pick"}, {"REVERT_HEAD", "A revert"},
      {"rebase-merge", "A rebase"}, {"rebase-apply", "A rebase"}};
  // One git run names all five places, one line each.
  std::vector<std::string> args{"rev-parse"};
  for (const auto& [name, label] : kMarkers) {
    args.push_back("--git-path");
    args.push_back(std::string(name));
  }
  std::vector<std::string> places;
  if (auto out = git_output(root, args)) {
    for (std::string_view line : split(*out, '\n')) {
      if (!line.empty()) places.emplace_back(trim(line));
    }
  }
  for (std::size_t i = 0; i < places.size() && i < std::size(kMarkers); ++i) {
    fs::path marker(places[i]);
    if (marker.is_relative()) marker = fs::path(root) / marker;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(marker, ec))) {
      return fmt::format("{} is in progress here. Finish or abort it first, then commit", kMarkers[i].second);
    }
  }
  return std::nullopt;
}

constexpr std::string_view kConflicts = "Some files have merge conflicts. Resolve them first, then commit";

}  // namespace

std::optional<std::string> owners_operation_in_progress(const std::string& root) {
  // The unmerged files are listed while the markers are looked for: both read the repository.
  decltype(git_output(root, {})) listed;
  std::optional<std::string> refusal;
  run_all({[&] { listed = git_output(root, {"ls-files", "-u"}); }, [&] { refusal = operation_marker_refusal(root); }});
  if (refusal) return refusal;
  if (listed && !trim(*listed).empty()) return std::string(kConflicts);
  return std::nullopt;
}

std::expected<void, std::string> build_owner_index(const AttributedLines& lines, const std::string& root,
                                                   const std::string& index_path,
                                                   const std::vector<std::string>& files,
                                                   const std::optional<std::string>& owner,
                                                   const std::string& message,
                                                   const std::vector<std::string>* staged,
                                                   const CommitHelpers& helpers) {
  const std::string& head = lines.view.head;
  LateInputGit* seeded = staged ? helpers.seeded_update : nullptr;
  HeadProbe* probe = helpers.probe;
  std::vector<const NewText*> texts;
  for (const std::string& path : files) {
    auto found = lines.new_texts.find(NewTextKey{owner, path});
    texts.push_back(found == lines.new_texts.end() ? nullptr : &found->second);
  }
  // The first HEAD check, the HEAD entries of the staged paths and the blobs of the owner's
  // texts only read the repository or add objects to it: they run side by side, and their
  // answers are looked at in the order the checks are made.
  std::expected<void, std::string> head_ok;
  std::expected<std::string, std::string> read_tree;  // when not seeded: HEAD's tree read into the index
  std::optional<std::expected<std::string, std::string>> listed_staged;
  std::vector<std::expected<std::string, std::string>> blobs(files.size());
  std::vector<std::function<void()>> pieces;
  pieces.push_back([&] {
    head_ok = check_head(root, head, probe);
    if (head_ok && !seeded) read_tree = run_git_with_index(root, {"read-tree", head}, index_path);
  });
  if (seeded && !staged->empty()) {
    pieces.push_back([&] {
      std::vector<std::string> args{"ls-tree", "-z", "--full-tree", head, "--"};
      args.insert(args.end(), staged->begin(), staged->end());
      listed_staged = run_git_with_index(root, args, std::nullopt);
    });
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    LateInputGit* early = i < helpers.blobs.size() ? helpers.blobs[i] : nullptr;
    if (!texts[i] || texts[i]->kind != NewText::Kind::lines) {
      if (early) early->cancel();
      continue;
    }
    if (early) {
      pieces.push_back([&blobs, i, early, text = texts[i]->text()] { blobs[i] = early->finish(text); });
      continue;
    }
    pieces.push_back([&blobs, i, &root, &path = files[i], text = texts[i]->text()] {
      blobs[i] = run_git_with_index(root, {"hash-object", "-w", "--stdin", "--path=" + path}, std::nullopt, text);
    });
  }
  run_all(std::move(pieces));
  if (!head_ok) return head_ok;
  // The temporary index starts as HEAD's tree. Seeded from the real index, it only needs the
  // staged paths put back to HEAD, and it keeps the cached states of all other files, so the
  // commit does not hash every tracked file again.
  std::string entries;
  const std::string no_object(head.size(), '0');
  if (seeded) {
    if (listed_staged) {
      auto& listed = *listed_staged;
      if (!listed) return std::unexpected(listed.error());
      std::set<std::string> in_head;
      for (std::string_view record : split(*listed, '\0')) {
        std::size_t tab = record.find('\t');
        if (tab == std::string_view::npos) continue;
        auto fields = split(record.substr(0, tab), ' ');
        if (fields.size() < 3 || (fields[1] != "blob" && fields[1] != "commit")) continue;
        std::string path(record.substr(tab + 1));
        entries += fmt::format("{} {}\t{}", fields[0], fields[2], path) + '\0';
        in_head.insert(std::move(path));
      }
      for (const auto& path : *staged) {
        if (!in_head.contains(path)) entries += fmt::format("0 {}\t{}", no_object, path) + '\0';
      }
    }
  } else {
    if (!read_tree) return std::unexpected(read_tree.error());
  }
  // A chosen file without the owner's text is no longer the owner's; the index takes every
  // entry of the others in one run instead of one run per file.
  if (std::find(texts.begin(), texts.end(), nullptr) != texts.end()) return std::unexpected(std::string(kMoved));
  std::vector<std::string> from_worktree{"update-index", "--add", "--"};
  std::optional<std::string> failure;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = files[i];
    if (texts[i]->kind == NewText::Kind::remove) {
      entries += fmt::format("0 {}\t{}", no_object, path) + '\0';
    } else if (texts[i]->kind == NewText::Kind::worktree) {
      from_worktree.push_back(path);
    } else {
      auto& blob = blobs[i];
      if (!blob) {
        if (!failure) failure = blob.error();
        continue;
      }
      auto mode = lines.modes.find(path);
      entries += fmt::format("{} {}\t{}", mode == lines.modes.end() ? "100644" : mode->second, trim(*blob), path) + '\0';
    }
  }
  if (failure) return std::unexpected(std::move(*failure));
  if (seeded) {
    // git has read the copy of the real index already; it only applies the entries now.
    if (auto r = seeded->finish(entries); !r) return std::unexpected(r.error());
  } else if (!entries.empty()) {
    auto r = run_git_with_index(root, {"update-index", "--add", "--remove", "-z", "--index-info"}, index_path, entries);
    if (!r) return std::unexpected(r.error());
  }
  if (from_worktree.size() > 3) {
    if (auto r = run_git_with_index(root, from_worktree, index_path); !r) return std::unexpected(r.error());
  }
  if (auto ok = check_head(root, head, probe); !ok) return ok;
  if (auto r = run_git_with_index(root, {"commit", "-q", "-m", message}, index_path); !r) {
    return std::unexpected(r.error());
  }
  return {};
}

std::expected<CommittedLines, std::string> commit_lines(const std::string& cwd, const std::optional<std::string>& owner,
                                                        const std::vector<std::string>& files,
                                                        const std::string& message, const std::string& seen) {
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  auto sessions = sessions_edits_for_repo(*root);
  std::lock_guard serial(commit_lines_lock());
  auto repo = gitops::lock_repository(*root);
  // The look for an operation git left waiting and the temporary index are made ready while
  // the view is computed again; their answers are looked at only in their turn below.
  std::optional<PreparedIndex> prepared_slot;
  std::optional<std::string> refusal;
  decltype(lines_by_owner(*root, sessions)) lines;
  run_all({
      [&] { prepared_slot.emplace(prepare_index(*root, files)); },
      [&] { refusal = operation_marker_refusal(*root); },
      [&] { lines = lines_by_owner(*root, sessions); },
  });
  auto& prepared = *prepared_slot;
  if (!lines) return std::unexpected(lines.error());

  const std::string text(trim(message));
  if (text.empty()) return std::unexpected(std::string("Write a commit message first"));
  if (count_chars(text) > kMaxMessageChars) return std::unexpected(std::string("The commit message is too long"));
  if (files.empty()) return std::unexpected(std::string("Pick a file"));
  auto group = std::find_if(lines->view.groups.begin(), lines->view.groups.end(),
                            [&](const OwnerGroup& g) { return g.owner == owner; });
  if (group == lines->view.groups.end() || group->seen != seen) return std::unexpected(std::string(kMoved));
  for (const std::string& path : files) {
    bool held = std::any_of(group->files.begin(), group->files.end(), [&](const OwnerFile& f) { return f.path == path; });
    if (!held) return std::unexpected(std::string(kMoved));
  }
  // The view's own status run names the staged and the unmerged paths, so the index is not
  // read once more for them. Every staged path counts: the chosen ones refuse, the others are
  // put back to HEAD in the temporary index.
  if (refusal) return std::unexpected(std::move(*refusal));
  if (lines->unmerged) return std::unexpected(std::string(kConflicts));
  std::vector<std::string> staged_paths;
  for (const std::string& path : lines->staged) {
    if (std::find(files.begin(), files.end(), path) != files.end()) {
      return std::unexpected(
          fmt::format("{} has staged changes. Unstage them first, or commit in Terminal", first_line_of(path)));
    }
    staged_paths.push_back(path);
  }

  if (!prepared.folder) return std::unexpected(prepared.folder.error());
  const std::optional<IndexSeed>& seed = prepared.seed;
  CommitHelpers helpers{prepared.update.get(), prepared.probe.get(), {}};
  for (const auto& blob : prepared.blobs) helpers.blobs.push_back(blob.get());
  auto built = build_owner_index(*lines, *root, prepared.index_path, files, owner, text, &staged_paths, helpers);
  // The new commit's short name is asked for while the real index is brought up to it.
  // The git started ahead names it as "rev-parse --short" would; when it cannot, rev-parse does.
  if (!built) {
    prepared.discard();
    return std::unexpected(built.error());
  }
  std::expected<std::string, std::string> hash;
  CommittedLines answer;
  run_all({
      [&] {
        if (prepared.short_name) {
          auto named = prepared.short_name->finish("HEAD\n");
          if (named && !trim(*named).empty() && trim(*named).find('\n') == std::string_view::npos) {
            hash = std::move(named);
            return;
          }
        }
        hash = git_output(*root, {"rev-parse", "--short", "HEAD"});
      },
      [&] {
        // With nothing else staged, the index the commit was made from is the real index the
        // commit should leave: it takes the real one's place instead of git rewriting that once
        // more. Only an index that started as the copy of the real one carries all of its
        // entries' states.
        const bool handed_over =
            staged_paths.empty() && seed && helpers.seeded_update && hand_over_index(prepared.index_path, *seed);
        prepared.discard();
        if (handed_over) return;
        // The chosen files' entries only need the new commit's content; their cached states are
        // refreshed by the next status, so the reset does not look at every other file now.
        std::vector<std::string> reset_args{"--literal-pathspecs", "reset", "-q", "--no-refresh", "--"};
        reset_args.insert(reset_args.end(), files.begin(), files.end());
        if (auto reset = git_output(*root, reset_args); !reset) {
          answer.warning = fmt::format("The commit is made, but the staging area of its files could not be updated: {}",
                                       reset.error());
        }
      },
  });
  if (!hash) return std::unexpected(hash.error());
  answer.hash = std::string(trim(*hash));
  answer.subject = first_line_of(text);
  log_line(fmt::format("owners: committed {} in {} ({} files, {})", answer.hash, log_value(*root), files.size(),
                       owner ? log_value(*owner) : std::string("not from a task")));
  return answer;
}

}  // namespace hk::owners
