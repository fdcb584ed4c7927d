#include "owners/owner_git.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/files.h"
#include "core/process.h"
#include "core/text.h"
#include "programs/git_parsers.h"
#include "programs/git_runner.h"

namespace hk::owners {

namespace {

constexpr std::string_view kLabel = "git tab";

// A query runs no command the repository's config names (see query_args).
ProcessOptions git_options(const std::string& folder, const std::vector<std::string>& args, std::vector<EnvEdit> env,
                           const std::optional<std::string>& input, bool query = false) {
  ProcessOptions command = git_command();
  command.argv.push_back("-C");
  command.argv.push_back(folder);
  auto given = query ? query_args(args) : args;
  command.argv.insert(command.argv.end(), given.begin(), given.end());
  command.env.push_back(EnvEdit{"GIT_TERMINAL_PROMPT", "0"});
  for (auto& edit : env) command.env.push_back(std::move(edit));
  command.input = input;
  log_process(command, kLabel);
  return command;
}

// The failure of a git run as the one git-failure sentence says it.
std::string failure_of(const ProcessResult& result, std::string_view command) {
  // Standard output is quoted only when git wrote no error, and only its start is looked at.
  std::string err(trim(utf8_lossy(result.err)));
  std::string out = err.empty() ? utf8_lossy(result.out.substr(0, 4096)) : std::string();
  return git_failure(GitOutput{std::move(out), std::move(err), result.code}, "Git " + std::string(command));
}

std::expected<ProcessResult, std::string> start_git(const std::string& folder, const std::vector<std::string>& args,
                                                    std::vector<EnvEdit> env, const std::optional<std::string>& input,
                                                    bool query = false) {
  auto result = run_process(git_options(folder, args, std::move(env), input, query));
  if (!result) return std::unexpected(git_start_failure(result.error().text));
  if (result->code == 0) return std::move(*result);
  return std::unexpected(failure_of(*result, args.empty() ? std::string() : args.front()));
}

// Reads both outputs of the child, writing input to it meanwhile, until it has ended.
std::pair<std::string, std::string> read_outputs(Child& child, std::string_view input) {
  std::string out, err;
  ReadOptions reading;
  reading.input = input;
  (void)read_child(child, ChildSinks{[&](std::string_view b) { out.append(b); }, [&](std::string_view b) { err.append(b); }},
                   reading);
  return {std::move(out), std::move(err)};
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
                          input, true);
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

LateInputGit::LateInputGit(Child child, std::string command) : child_(std::move(child)), command_(std::move(command)) {}

std::expected<std::unique_ptr<LateInputGit>, std::string> LateInputGit::start(const std::string& folder,
                                                                              const std::vector<std::string>& args,
                                                                              const std::optional<std::string>& index) {
  std::vector<EnvEdit> env{{"GIT_LITERAL_PATHSPECS", "1"}};
  if (index) env.push_back(EnvEdit{"GIT_INDEX_FILE", *index});
  auto started = Child::start(git_options(folder, args, std::move(env), std::string()));
  if (!started) return std::unexpected(git_start_failure(started.error().text));
  return std::unique_ptr<LateInputGit>(
      new LateInputGit(std::move(*started), args.empty() ? std::string() : args.front()));
}

std::expected<std::string, std::string> LateInputGit::finish(std::string_view input) {
  finished_ = true;
  // A git that ended early fails below with its own error, which says more than the write's.
  auto [out, err] = read_outputs(child_, input);
  if (int code = child_.wait(); code != 0) {
    ProcessResult failed;
    failed.out = std::move(out), failed.err = std::move(err), failed.code = code;
    return std::unexpected(failure_of(failed, command_));
  }
  return is_valid_utf8(out) ? std::move(out) : utf8_lossy(out);
}

void LateInputGit::cancel() {
  if (finished_) return;
  finished_ = true;
  // Signalled before its input closes: an end of input first would let git act on nothing.
  child_.signal(SIGKILL);
  child_.close_in();
  child_.wait();
}

LateInputGit::~LateInputGit() { cancel(); }

std::unique_ptr<HeadProbe> HeadProbe::start(const std::string& folder) {
  auto started = Child::start(git_options(folder, {"cat-file", "--batch-check"}, {}, std::string()));
  if (!started) return nullptr;
  return std::unique_ptr<HeadProbe>(new HeadProbe(std::move(*started)));
}

std::optional<std::string> HeadProbe::head() {
  // A git that does not answer within this time is given up on; the caller asks again the
  // ordinary way, so a slow answer costs time but never a wrong one.
  constexpr auto kPatience = std::chrono::seconds(10);
  auto line = lines_.ask("HEAD\n", kPatience);
  if (!line) return std::nullopt;
  // "{id} {type} {size}"; a name git cannot resolve answers "HEAD missing" instead.
  auto fields = split(*line, ' ');
  if (fields.size() != 3 || fields[0].empty() || fields[1] == "missing") return std::nullopt;
  return std::string(fields[0]);
}

HeadProbe::~HeadProbe() {
  // git ends once its input closes, which closes its output; one that does not within a
  // second is killed.
  ReadOptions reading;
  reading.limit = std::chrono::seconds(1);
  reading.ladder = {SIGKILL};
  (void)read_child(child_, ChildSinks{}, reading);
  child_.wait();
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
  // One byte past the cap tells a file that grew past it without reading it whole.
  auto data = read_up_to(fd->get(), kBigFile + 1);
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
  if (auto head = start_git(root, {"show", "HEAD:" + path}, {}, std::nullopt, true)) versions.head = std::move(head->out);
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
    // One byte past the cap tells a file that grew past it without reading it whole.
  auto data = read_up_to(fd->get(), kBigFile + 1);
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
