#include "owners/commit_lines.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>

#include <fmt/format.h>

#include "core/log.h"
#include "core/paths.h"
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

std::expected<void, std::string> check_head(const std::string& root, const std::string& head) {
  auto now = git_output(root, {"rev-parse", "--verify", "-q", "HEAD"});
  if (!now) return std::unexpected(now.error());
  if (trim(*now) != head) return std::unexpected(std::string(kMoved));
  return {};
}

// Copies the real index next to the temporary one, so that reading HEAD's tree into it keeps
// the cached file states of unchanged files; false when there is no index to copy.
bool seed_index(const std::string& root, const std::string& index_path) {
  auto real = git_output(root, {"rev-parse", "--git-path", "index"});
  if (!real) return false;
  fs::path path(std::string(trim(*real)));
  if (path.is_relative()) path = fs::path(root) / path;
  std::error_code ec;
  return fs::copy_file(path, index_path, fs::copy_options::none, ec) && !ec;
}

std::int64_t now_ns() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(0, ns.count());
}

}  // namespace

std::optional<std::string> owners_operation_in_progress(const std::string& root) {
  static constexpr std::pair<std::string_view, std::string_view> kMarkers[] = {
      {"MERGE_HEAD", "A merge"},   {"CHERRY_PICK_HEAD", "A cherry-pick"}, {"REVERT_HEAD", "A revert"},
      {"rebase-merge", "A rebase"}, {"rebase-apply", "A rebase"}};
  for (const auto& [name, label] : kMarkers) {
    auto path = git_output(root, {"rev-parse", "--git-path", std::string(name)});
    if (!path) continue;
    fs::path marker(std::string(trim(*path)));
    if (marker.is_relative()) marker = fs::path(root) / marker;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(marker, ec))) {
      return fmt::format("{} is in progress here. Finish or abort it first, then commit", label);
    }
  }
  auto unmerged = git_output(root, {"ls-files", "-u"});
  if (unmerged && !trim(*unmerged).empty()) return "Some files have merge conflicts. Resolve them first, then commit";
  return std::nullopt;
}

std::expected<void, std::string> build_owner_index(const AttributedLines& lines, const std::string& root,
                                                   const std::string& index_path,
                                                   const std::vector<std::string>& files,
                                                   const std::optional<std::string>& owner,
                                                   const std::string& message) {
  const std::string& head = lines.view.head;
  if (auto ok = check_head(root, head); !ok) return ok;
  std::vector<std::string> read_tree{"read-tree", head};
  // A seeded index keeps the cached states of files whose content is HEAD's.
  if (seed_index(root, index_path)) read_tree = {"read-tree", "-m", head};
  if (auto r = run_git_with_index(root, read_tree, index_path); !r) return std::unexpected(r.error());
  for (const std::string& path : files) {
    auto found = lines.new_texts.find(NewTextKey{owner, path});
    if (found == lines.new_texts.end()) return std::unexpected(std::string(kMoved));
    const NewText& text = found->second;
    std::expected<std::string, std::string> step;
    if (text.kind == NewText::Kind::remove) {
      step = run_git_with_index(root, {"update-index", "--force-remove", "--", path}, index_path);
    } else if (text.kind == NewText::Kind::worktree) {
      step = run_git_with_index(root, {"update-index", "--add", "--", path}, index_path);
    } else {
      auto blob = run_git_with_index(root, {"hash-object", "-w", "--stdin", "--path=" + path}, std::nullopt,
                                     text.text());
      if (!blob) return std::unexpected(blob.error());
      auto mode = lines.modes.find(path);
      std::string cacheinfo = fmt::format("{},{},{}", mode == lines.modes.end() ? "100644" : mode->second,
                                          trim(*blob), path);
      step = run_git_with_index(root, {"update-index", "--add", "--cacheinfo", cacheinfo}, index_path);
    }
    if (!step) return std::unexpected(step.error());
  }
  if (auto ok = check_head(root, head); !ok) return ok;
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
  auto lines = lines_by_owner(*root, sessions);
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
  if (auto refusal = owners_operation_in_progress(*root)) return std::unexpected(std::move(*refusal));
  std::vector<std::string> staged_args{"--literal-pathspecs", "diff", "--cached", "--name-only", "--"};
  staged_args.insert(staged_args.end(), files.begin(), files.end());
  auto staged = git_output(*root, staged_args);
  if (!staged) return std::unexpected(staged.error());
  for (std::string_view line : split(*staged, '\n')) {
    if (trim(line).empty()) continue;
    return std::unexpected(fmt::format("{} has staged changes. Unstage them first, or commit in Terminal",
                                       first_line_of(line)));
  }

  auto folder = make_private_temp_dir("harborkit-commit-");
  if (!folder) return std::unexpected(folder.error());
  const std::string index_path =
      (*folder / fmt::format("harborkit-index-{}-{}", static_cast<long>(::getpid()), now_ns())).string();
  auto built = build_owner_index(*lines, *root, index_path, files, owner, text);
  std::error_code ec;
  fs::remove_all(*folder, ec);
  if (!built) return std::unexpected(built.error());

  CommittedLines answer;
  std::vector<std::string> reset_args{"--literal-pathspecs", "reset", "-q", "--"};
  reset_args.insert(reset_args.end(), files.begin(), files.end());
  if (auto reset = git_output(*root, reset_args); !reset) {
    answer.warning = fmt::format("The commit is made, but the staging area of its files could not be updated: {}",
                                 reset.error());
  }
  auto hash = git_output(*root, {"rev-parse", "--short", "HEAD"});
  if (!hash) return std::unexpected(hash.error());
  answer.hash = std::string(trim(*hash));
  answer.subject = first_line_of(text);
  log_line(fmt::format("owners: committed {} in {} ({} files, {})", answer.hash, log_value(*root), files.size(),
                       owner ? log_value(*owner) : std::string("not from a task")));
  return answer;
}

}  // namespace hk::owners
