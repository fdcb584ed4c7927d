#include "gitops/workspace_git.h"

#include <cctype>

#include "core/text.h"

namespace hk::gitops {

std::expected<GitOutput, std::string> run_git_env(const std::string& dir, const std::vector<std::string>& args,
                                                  const GitEnv& env) {
  return run_git_with(dir, args, GitRunOptions{env, Pathspecs::literal, "gitops", std::nullopt});
}

int git_exit_code(const std::string& dir, const std::vector<std::string>& args) {
  // Every caller asks a yes-or-no question, so it runs as a query.
  GitRunOptions query;
  query.query = true;
  auto result = run_git_with(dir, args, query);
  return result ? result->code : -1;
}

std::string short_hash(const std::string& dir, const std::string& rev) {
  auto out = git_output(dir, {"rev-parse", "--short", rev});
  if (!out) return rev.substr(0, 7);
  return trimmed(*out);
}

std::optional<std::string> rev_parse_verify(const std::string& dir, const std::string& rev) {
  auto out = git_output(dir, {"rev-parse", "--verify", "-q", rev});
  if (!out) return std::nullopt;
  std::string hash = trimmed(*out);
  if (hash.empty()) return std::nullopt;
  return hash;
}

std::string commit_message(const std::string& dir, const std::string& rev) {
  auto out = git_output(dir, {"log", "-1", "--format=%B", rev, "--"});
  return out ? trimmed(*out) : std::string();
}

std::string commit_subject(const std::string& dir, const std::string& rev) {
  auto out = git_output(dir, {"log", "-1", "--format=%s", rev, "--"});
  return out ? trimmed(*out) : std::string();
}

std::vector<std::string> commit_parents(const std::string& dir, const std::string& rev) {
  auto out = git_output(dir, {"rev-list", "--parents", "-n", "1", rev, "--"});
  std::vector<std::string> words;
  if (!out) return words;
  std::string_view text = *out;
  while (!text.empty()) {
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
    std::size_t end = start;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (end > start) words.emplace_back(text.substr(start, end - start));
    text.remove_prefix(end);
  }
  if (!words.empty()) words.erase(words.begin());
  return words;
}

std::string parent_or_empty_tree(const std::string& dir, const std::string& rev) {
  auto parents = commit_parents(dir, rev);
  if (!parents.empty()) return parents.front();
  auto tree = git_output(dir, {"hash-object", "-t", "tree", "--stdin"});
  if (tree && !trimmed(*tree).empty()) return trimmed(*tree);
  return std::string(kEmptyTree);
}

std::vector<std::string> conflicted_files(const std::string& dir) {
  // The unmerged entries of the index are exactly the paths "diff --diff-filter=U" names, but
  // reading them needs no scan of the work tree, which on a big repository costs as much as
  // a status. NUL-separated, so a path with a quote, a newline or non-ASCII bytes reads as
  // itself; each path has one entry per stage and is kept once.
  // ":/" (a pattern, the one exception to literal paths here) and --full-name cover the whole
  // repository with paths from its top, whichever folder inside it git runs in.
  GitRunOptions options{{{"GIT_OPTIONAL_LOCKS", "0"}}, Pathspecs::patterns, "changes", std::nullopt, true};
  auto out = run_git_with(dir, {"ls-files", "--unmerged", "-z", "--full-name", "--", ":/"}, options);
  std::vector<std::string> paths;
  if (!out || out->code != 0) return paths;
  for (auto record : split(out->out, '\0')) {
    auto tab = record.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string_view path = record.substr(tab + 1);
    if (path.empty() || (!paths.empty() && paths.back() == path)) continue;
    paths.emplace_back(path);
  }
  return paths;
}

bool has_set_aside(const std::string& dir) {
  auto out = git_output(dir, {"stash", "list", "-n", "1", "--format=%gs"});
  return out && out->find("Harborkit: set aside for ") != std::string::npos;
}

bool refs_containing(const std::string& dir, const std::string& hash) {
  auto out = git_output(dir, {"for-each-ref", "--contains", hash, "--format=%(refname)", "refs/remotes"});
  if (!out) return false;
  for (auto line : text_lines(*out)) {
    if (!trim(line).empty() && !line.ends_with("/HEAD")) return true;
  }
  return false;
}

bool looks_like_hash(std::string_view text) {
  if (text.size() < 4 || text.size() > 64) return false;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::expected<std::string, std::string> resolve_commit(const std::string& dir, const std::string& hash) {
  if (!looks_like_hash(hash)) return std::unexpected(hash + " is not a commit hash");
  auto full = rev_parse_verify(dir, hash + "^{commit}");
  if (!full) return std::unexpected("Commit " + hash + " no longer exists");
  return *full;
}

bool branch_name_ok(std::string_view name) {
  if (name.empty() || name.starts_with('-') || name.find("..") != std::string_view::npos) return false;
  if (name.find_first_of("~^:?*[\\") != std::string_view::npos) return false;
  for (char32_t cp : utf8_decode(name)) {
    if (is_unicode_space(cp)) return false;
  }
  return true;
}

std::string trimmed(std::string_view text) { return std::string(trim(text)); }

std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (auto line : split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace hk::gitops
