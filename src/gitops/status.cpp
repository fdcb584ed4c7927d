#include "gitops/status.h"

#include <filesystem>
#include "core/runtime.h"
#include <unordered_map>

#include "core/text.h"
#include "gitops/repo_state.h"
#include "gitops/work_files.h"
#include "gitops/workspace_git.h"

namespace hk::gitops {
namespace fs = std::filesystem;
namespace {

// The first record of each path, so a lookup per file stays constant however long the lists.
class NumstatIndex {
 public:
  explicit NumstatIndex(const std::vector<NumstatLine>& lines) {
    by_path_.reserve(lines.size());
    for (const auto& line : lines) by_path_.try_emplace(line.path, &line);
  }
  GitFile file(const std::string& path, char letter) const {
    GitFile file{path, letter == '?' ? "??" : std::string(1, letter)};
    if (auto it = by_path_.find(path); it != by_path_.end()) {
      file.added = it->second->added, file.removed = it->second->removed, file.binary = it->second->binary;
    }
    return file;
  }

 private:
  std::unordered_map<std::string_view, const NumstatLine*> by_path_;
};

GitFile untracked_file(const std::string& root, const std::string& path) {
  GitFile file{path, "??"};
  auto read = read_work_file(fs::path(root) / path, kUntrackedReadLimit);
  if (read.kind == WorkFileRead::Kind::too_large) file.binary = true;
  if (read.kind != WorkFileRead::Kind::content) return file;
  if (read.bytes.find('\0') != std::string::npos) file.binary = true;
  else file.added = untracked_line_count(read.bytes);
  return file;
}

}  // namespace

GitFile status_file(const std::string& path, char letter, const std::vector<NumstatLine>& lines) {
  return NumstatIndex(lines).file(path, letter);
}

std::vector<NumstatLine> numstat(const std::string& root, bool cached) {
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "--no-renames", "--numstat", "-z"};
  if (cached) args.push_back("--cached");
  auto out = git_output(root, args);
  return out ? collect_numstat_z(*out) : std::vector<NumstatLine>{};
}

std::expected<GitStatusView, std::string> git_status(const std::string& cwd) {
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  const std::string& top = *root;
  // Every run below only reads, so they all go side by side once the top folder is known;
  // the status and the two numstat runs over a big work tree are the long ones.
  std::expected<std::string, std::string> output;
  std::vector<NumstatLine> staged_lines, unstaged_lines;
  GitStatusView view;
  view.root = top;
  run_all({
      [&] { output = git_output(top, {"status", "--porcelain=v1", "-z", "--untracked-files=all", "--no-renames"}); },
      [&] { staged_lines = numstat(top, true); },
      [&] { unstaged_lines = numstat(top, false); },
      [&] {
        auto out = git_output(top, {"symbolic-ref", "--short", "-q", "HEAD"});
        view.branch = out ? trimmed(*out) : std::string();
      },
      [&] {
        // The last message and the pushed check need the head's hash first.
        view.head = rev_parse_verify(top, "HEAD").value_or("");
        if (view.head.empty()) return;
        run_all({[&] { view.last = commit_message(top, view.head); },
                 [&] { view.pushed = refs_containing(top, view.head); }});
      },
  });
  if (!output) return std::unexpected(output.error());

  NumstatIndex staged_index(staged_lines), unstaged_index(unstaged_lines);
  auto pieces = split(*output, '\0');
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (piece.size() < 4) continue;
    char x = piece[0], y = piece[1];
    std::string path(piece.substr(3));
    // Rename detection is off, but a rename or copy record would be followed by its source
    // path, which must not read as an entry of its own.
    if (x == 'R' || x == 'C' || y == 'R' || y == 'C') {
      while (i + 1 < pieces.size() && pieces[i + 1].empty()) ++i;
      if (i + 1 < pieces.size()) ++i;
    }
    if (x == '?') {
      view.unstaged.push_back(untracked_file(top, path));
      continue;
    }
    if (x != ' ') view.staged.push_back(staged_index.file(path, x));
    if (y != ' ') view.unstaged.push_back(unstaged_index.file(path, y));
  }
  return view;
}

}  // namespace hk::gitops
