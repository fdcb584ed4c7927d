#include "programs/history_graph.h"

#include <charconv>
#include <filesystem>

#include "core/text.h"
#include "programs/git_parsers.h"
#include "programs/git_runner.h"

namespace hk {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kLogFormat = "--format=%H%x1f%h%x1f%P%x1f%an%x1f%ae%x1f%at%x1f%D%x1f%s%x1e";

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

template <typename T>
std::optional<T> read_number(std::string_view text, bool allow_minus) {
  if (text.starts_with('+')) text.remove_prefix(1);
  else if (!allow_minus && text.starts_with('-')) return std::nullopt;
  if (text.empty()) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string canonical_text(const std::string& path) {
  std::error_code ec;
  auto canonical = fs::canonical(path, ec);
  return ec ? path : canonical.string();
}

std::uint32_t changed_paths(const std::string& path) {
  auto status = git_output(path, {"status", "--porcelain=v1", "--untracked-files=all"});
  if (!status) return 0;
  std::uint32_t count = 0;
  for (auto line : split(*status, '\n')) {
    if (!line.empty()) ++count;
  }
  return count;
}

std::vector<TreeWorktree> worktrees(const std::string& root) {
  std::vector<TreeWorktree> list;
  auto output = git_output(root, {"worktree", "list", "--porcelain"});
  if (!output) return list;
  auto root_parts = path_parts(canonical_text(root));
  std::string_view rest = *output;
  while (!rest.empty()) {
    auto gap = rest.find("\n\n");
    std::string_view block = rest.substr(0, gap);
    rest = gap == std::string_view::npos ? std::string_view() : rest.substr(gap + 2);
    TreeWorktree tree;
    bool bare = false;
    for (auto line : split(block, '\n')) {
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.starts_with("worktree ")) tree.path = std::string(line.substr(9));
      else if (line.starts_with("HEAD ")) tree.head = std::string(line.substr(5));
      else if (line.starts_with("branch refs/heads/")) tree.branch = std::string(line.substr(18));
      else if (line == "bare") bare = true;
    }
    std::error_code ec;
    if (tree.path.empty() || tree.head.empty() || bare || !fs::is_directory(tree.path, ec)) continue;
    tree.dirty = changed_paths(tree.path);
    tree.current = path_parts(canonical_text(tree.path)) == root_parts;
    list.push_back(std::move(tree));
  }
  return list;
}

}  // namespace

Json git_tree_json(const GitTree& tree) {
  Json out = Json::object();
  out["root"] = tree.root;
  out["branch"] = tree.branch;
  out["head"] = tree.head;
  out["upstream"] = tree.upstream ? Json(*tree.upstream) : Json(nullptr);
  out["ahead"] = tree.ahead ? Json(*tree.ahead) : Json(nullptr);
  out["behind"] = tree.behind ? Json(*tree.behind) : Json(nullptr);
  Json commits = Json::array();
  for (const auto& c : tree.commits) {
    Json refs = Json::array();
    for (const auto& r : c.refs) refs.push_back(Json{{"kind", r.kind}, {"name", r.name}});
    Json item = Json::object();
    item["hash"] = c.hash;
    item["short"] = c.short_hash;
    item["parents"] = c.parents;
    item["author"] = c.author;
    item["email"] = c.email;
    item["time"] = c.time;
    item["subject"] = c.subject;
    item["refs"] = std::move(refs);
    commits.push_back(std::move(item));
  }
  out["commits"] = std::move(commits);
  Json trees = Json::array();
  for (const auto& w : tree.worktrees) {
    Json item = Json::object();
    item["path"] = w.path;
    item["branch"] = w.branch;
    item["head"] = w.head;
    item["dirty"] = w.dirty;
    item["current"] = w.current;
    trees.push_back(std::move(item));
  }
  out["worktrees"] = std::move(trees);
  out["clipped"] = tree.clipped;
  return out;
}

std::vector<TreeRef> parse_decorations(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kPrefixes[] = {
      {"HEAD -> refs/heads/", "head"},
      {"tag: refs/tags/", "tag"},
      {"refs/heads/", "branch"},
      {"refs/remotes/", "remote"},
  };
  std::vector<TreeRef> refs;
  while (!text.empty()) {
    auto comma = text.find(", ");
    std::string_view item = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 2);
    if (item.empty()) continue;
    if (item == "HEAD") {
      refs.push_back({"detached", "HEAD"});
      continue;
    }
    for (const auto& [prefix, kind] : kPrefixes) {
      if (!item.starts_with(prefix)) continue;
      std::string name(item.substr(prefix.size()));
      // A remote's default-branch pointer is not a branch of its own.
      if (kind == "remote" && name.ends_with("/HEAD")) break;
      refs.push_back({std::string(kind), std::move(name)});
      break;
    }
  }
  return refs;
}

std::optional<TreeCommit> parse_log_record(std::string_view record) {
  while (record.starts_with('\n')) record.remove_prefix(1);
  if (record.empty()) return std::nullopt;
  std::vector<std::string_view> fields;
  while (fields.size() < 7) {
    auto at = record.find('\x1f');
    if (at == std::string_view::npos) return std::nullopt;
    fields.push_back(record.substr(0, at));
    record.remove_prefix(at + 1);
  }
  fields.push_back(record);
  TreeCommit commit;
  commit.hash = std::string(fields[0]);
  commit.short_hash = std::string(fields[1]);
  commit.parents = words(fields[2]);
  commit.author = std::string(fields[3]);
  commit.email = std::string(fields[4]);
  commit.time = read_number<std::int64_t>(trim(fields[5]), true).value_or(0);
  commit.refs = parse_decorations(fields[6]);
  std::string_view subject = fields[7];
  while (!subject.empty() && std::string_view(" \t\r\n\v\f").find(subject.back()) != std::string_view::npos) {
    subject.remove_suffix(1);
  }
  commit.subject = std::string(subject);
  return commit;
}

std::expected<GitTree, std::string> git_tree_blocking(const std::string& cwd, bool all) {
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  GitTree tree;
  tree.root = *root;
  if (auto branch = git_output(*root, {"symbolic-ref", "--short", "-q", "HEAD"})) tree.branch = std::string(trim(*branch));
  if (auto head = git_output(*root, {"rev-parse", "--verify", "-q", "HEAD"})) tree.head = std::string(trim(*head));

  auto upstream = git_output(*root, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}"});
  if (upstream && !trim(*upstream).empty()) {
    tree.upstream = std::string(trim(*upstream));
    // git 2.39 has no %(ahead-behind:); a count that cannot be read stays unknown (null)
    // rather than claiming the branches are level.
    tree.ahead.reset();
    tree.behind.reset();
    if (auto counts = git_output(*root, {"rev-list", "--left-right", "--count", "HEAD...@{u}", "--"})) {
      auto parts = words(*counts);
      if (parts.size() >= 1) tree.ahead = read_number<std::uint32_t>(parts[0], false);
      if (parts.size() >= 2) tree.behind = read_number<std::uint32_t>(parts[1], false);
    }
  }

  std::vector<std::string> log = {"log", "--topo-order", "--decorate=full", "--no-color", "--no-show-signature",
                                  "-n", std::to_string(kTreeCommitCap + 1), std::string(kLogFormat)};
  if (all) log.insert(log.end(), {"--exclude=refs/stash", "--all"});
  else log.push_back("HEAD");
  // "--" keeps a file named like a revision (a file "HEAD") from making the walk ambiguous.
  log.push_back("--");
  auto output = git_output(*root, log);
  if (!output && !tree.head.empty()) return std::unexpected(output.error());
  if (output) {
    for (auto piece : split(*output, '\x1e')) {
      if (auto commit = parse_log_record(piece)) tree.commits.push_back(std::move(*commit));
    }
  }
  tree.clipped = tree.commits.size() > kTreeCommitCap;
  if (tree.clipped) tree.commits.resize(kTreeCommitCap);
  tree.worktrees = worktrees(*root);
  return tree;
}

}  // namespace hk
