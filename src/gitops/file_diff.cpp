#include "gitops/file_diff.h"

#include <filesystem>

#include "core/text.h"
#include "gitops/workspace_git.h"
#include "programs/git_parsers.h"

namespace hk::gitops {
namespace fs = std::filesystem;
namespace {

constexpr const char* kNotAFile = "That is not a file in this folder";

// Enough bytes past the cap to find the character boundary and to decode the last kept
// character exactly as the whole output would.
constexpr std::size_t kCapMargin = 8;

bool climbs_or_absolute(const std::string& path) {
  if (path.empty() || path.starts_with('/')) return true;
  for (auto part : split(path, '/')) {
    if (part == "..") return true;
  }
  return false;
}

// The folder holding the file, resolved through links, must still be inside the top folder:
// a linked folder that leads out would let the untracked form read any file on the disk. A
// folder that no longer exists opens nothing and is let through.
bool stays_inside(const std::string& root, const std::string& path) {
  std::error_code ec;
  fs::path top = fs::canonical(root, ec);
  if (ec) return true;
  fs::path parent = (fs::path(root) / path).parent_path();
  fs::path real = fs::canonical(parent, ec);
  if (ec) return true;
  auto top_parts = path_parts(top.string()), parts = path_parts(real.string());
  return parts.size() >= top_parts.size() && std::equal(top_parts.begin(), top_parts.end(), parts.begin());
}

}  // namespace

std::expected<std::string, std::string> git_file_diff(const std::string& cwd, const std::string& path, bool staged) {
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  if (climbs_or_absolute(path) || !stays_inside(*root, path)) return std::unexpected(kNotAFile);

  std::vector<std::string> args;
  if (staged) {
    args = {"diff", "--cached", "--no-color", "--no-ext-diff", "--no-renames", "--", path};
  } else if (git_exit_code(*root, {"ls-files", "--error-unmatch", "--", path}) != 0) {
    args = {"diff", "--no-color", "--no-ext-diff", "--no-index", "--", "/dev/null", path};
  } else {
    args = {"diff", "--no-color", "--no-ext-diff", "--no-renames", "--", path};
  }
  GitRunOptions options;
  options.env = {{"GIT_OPTIONAL_LOCKS", "0"}};
  options.keep_out = kFileDiffCap + kCapMargin;
  options.query = true;
  auto output = run_git_with(*root, args, options);
  if (!output) return std::unexpected(output.error());
  // 1 only says "the files differ" for the untracked form; anything else is git failing.
  if (output->code != 0 && output->code != 1) return std::unexpected(git_failure(*output, "Git diff"));
  cut_utf8(output->out, kFileDiffCap);
  return std::move(output->out);
}

}  // namespace hk::gitops
