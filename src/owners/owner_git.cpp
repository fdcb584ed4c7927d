#include "owners/owner_git.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/files.h"
#include "core/process.h"
#include "core/text.h"
#include "programs/git_parsers.h"
#include "programs/git_runner.h"

namespace hk::owners {

namespace {

constexpr std::string_view kLabel = "git tab";

std::expected<ProcessResult, std::string> start_git(const std::string& folder, const std::vector<std::string>& args,
                                                    std::vector<EnvEdit> env, const std::optional<std::string>& input) {
  ProcessOptions command = git_command();
  command.argv.push_back("-C");
  command.argv.push_back(folder);
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  command.env.push_back(EnvEdit{"GIT_TERMINAL_PROMPT", "0"});
  for (auto& edit : env) command.env.push_back(std::move(edit));
  command.input = input;
  log_process(command, kLabel);
  auto result = run_process(command);
  if (!result) return std::unexpected("could not run git: " + result.error().text);
  if (result->code == 0) return std::move(*result);
  std::string err(trim(utf8_lossy(result->err)));
  if (!err.empty()) return std::unexpected(std::move(err));
  return std::unexpected("git " + (args.empty() ? std::string() : args.front()) + " failed");
}

// Reads at most limit + 1 bytes of an open regular file, so a file that grew past the cap is
// seen as too big without being read whole.
std::expected<std::string, int> read_capped(int fd, std::uint64_t limit) {
  std::string data;
  std::size_t want = static_cast<std::size_t>(limit) + 1;
  data.resize(std::min<std::size_t>(want, 1 << 16));
  std::size_t have = 0;
  while (have < want) {
    if (have == data.size()) data.resize(std::min(want, data.size() * 2));
    ssize_t got = ::read(fd, data.data() + have, data.size() - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(errno);
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  data.resize(have);
  return data;
}

}  // namespace

std::expected<std::string, std::string> run_git_piped(const std::string& folder, const std::vector<std::string>& args,
                                                      const std::optional<std::string>& input) {
  // git diff would first refresh the cached state of every tracked file, which on a large
  // repository costs more than the diff itself; the texts are the same without it, because
  // changed files are compared by content either way.
  auto result = start_git(folder, args,
                          {{"GIT_LITERAL_PATHSPECS", "1"},
                           {"GIT_OPTIONAL_LOCKS", "0"},
                           {"GIT_CONFIG_COUNT", "1"},
                           {"GIT_CONFIG_KEY_0", "diff.autoRefreshIndex"},
                           {"GIT_CONFIG_VALUE_0", "false"}},
                          input);
  if (!result) return std::unexpected(result.error());
  return std::move(result->out);
}

std::expected<std::string, std::string> run_git_with_index(const std::string& folder,
                                                           const std::vector<std::string>& args,
                                                           const std::optional<std::string>& index,
                                                           const std::optional<std::string>& input) {
  std::vector<EnvEdit> env{{"GIT_LITERAL_PATHSPECS", "1"}};
  if (index) env.push_back(EnvEdit{"GIT_INDEX_FILE", *index});
  auto result = start_git(folder, args, std::move(env), input);
  if (!result) return std::unexpected(result.error());
  return is_valid_utf8(result->out) ? std::move(result->out) : utf8_lossy(result->out);
}

WorktreeFile read_worktree_file(const std::string& root, const std::string& path) {
  std::string full = root + "/" + path;
  struct stat st {};
  if (::lstat(full.c_str(), &st) != 0) {
    WorktreeFile gone;
    gone.unreadable = errno != ENOENT && errno != ENOTDIR;
    return gone;
  }
  if (!S_ISREG(st.st_mode)) return WorktreeFile{0, true, false, false, std::nullopt};
  WorktreeFile file;
  file.size = static_cast<std::uint64_t>(st.st_size);
  if (file.size > kBigFile) return file;
  auto fd = open_regular_file(full);
  if (!fd) {
    if (fd.error().code == ENOENT || fd.error().code == ENOTDIR) return WorktreeFile{};
    file.size = 0;
    file.unreadable = true;
    return file;
  }
  auto data = read_capped(fd->get(), kBigFile);
  if (!data) {
    file.size = 0;
    file.unreadable = true;
    return file;
  }
  file.size = data->size();
  if (file.size > kBigFile) return file;
  file.text = bytes_to_text(std::move(*data));
  file.binary = !file.text;
  return file;
}

FileVersions read_file_versions(const std::string& root, const std::string& path) {
  FileVersions versions;
  if (auto head = start_git(root, {"show", "HEAD:" + path}, {}, std::nullopt)) versions.head = std::move(head->out);
  versions.worktree = read_worktree_file(root, path);
  if (auto listed = git_output(root, {"--literal-pathspecs", "ls-tree", "HEAD", "--", path})) {
    std::string_view words = trim(*listed);
    std::size_t end = 0;
    while (end < words.size() && words[end] != ' ' && words[end] != '\t' && words[end] != '\n') ++end;
    versions.mode = std::string(words.substr(0, end));
  }
  if (versions.mode.empty()) versions.mode = worktree_file_mode(root + "/" + path);
  return versions;
}

std::string worktree_file_mode(const std::string& full_path) {
  struct stat st {};
  if (::stat(full_path.c_str(), &st) == 0 && (st.st_mode & 0111) != 0) return "100755";
  return "100644";
}

std::optional<std::string> bytes_to_text(std::string bytes) {
  if (bytes.find('\0') != std::string::npos || !is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

std::pair<std::uint32_t, std::uint32_t> numstat_for_file(const std::string& root, const std::string& path,
                                                         const std::string& status) {
  if (status == "??") {
    auto fd = open_regular_file(root + "/" + path);
    if (!fd) return {0, 0};
    auto data = read_capped(fd->get(), kBigFile);
    if (!data || data->size() > kBigFile || data->find('\0') != std::string::npos) return {0, 0};
    std::uint32_t added = 0;
    for (std::string_view piece : split(*data, '\n')) {
      if (!piece.empty()) ++added;
    }
    return {added, 0};
  }
  auto out = git_output(root, {"--literal-pathspecs", "diff", "--numstat", "HEAD", "--", path});
  if (!out) return {0, 0};
  for (std::string_view line : split(*out, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto record = parse_numstat_line(line)) return {record->added, record->removed};
  }
  return {0, 0};
}

std::expected<std::string, std::string> diff_one_file(const std::string& root, const std::string& path) {
  return git_output(root, {"--literal-pathspecs", "diff", "-U0", "--inter-hunk-context=0", "--no-color",
                           "--no-ext-diff", "--no-textconv", "HEAD", "--", path});
}

std::vector<std::vector<std::string>> path_batches(const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> batches;
  std::size_t total = 0;
  for (const std::string& path : paths) {
    if (batches.empty() || (!batches.back().empty() && total + path.size() > kBatchBytes)) {
      batches.emplace_back();
      total = 0;
    }
    batches.back().push_back(path);
    total += path.size() + 3;
  }
  return batches;
}

}  // namespace hk::owners
