#include "programs/git_runner.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/log.h"
#include "core/text.h"
#include "programs/shell_path.h"

namespace hk {
namespace fs = std::filesystem;
namespace {

// The git program found by the last search. Only absolute paths are stored. The mutex is
// held through a search (which may run the login-shell probe) but never while git runs.
struct GitPathCache {
  std::mutex mutex;  // guards path; only the shell-path cache's lock may be taken inside it
  std::optional<std::string> path;
};
GitPathCache g_git_path;

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string own_path_variable() {
  const char* value = std::getenv("PATH");
  if (!value || !is_valid_utf8(value)) return "";
  return value;
}

std::optional<std::string> search_git(const std::string& folders) {
  for (auto entry : split(folders, ':')) {
    if (entry.empty() || !entry.starts_with('/')) continue;
    fs::path candidate = fs::path(std::string(entry)) / "git";
    if (is_executable(candidate)) return candidate.string();
  }
  return std::nullopt;
}

// On macOS /usr/bin/git is a shim that asks xcode-select for the developer folder's git. On
// Linux xcode-select does not exist, so the start fails and /usr/bin/git stays.
std::string developer_git_or(std::string found) {
  if (fs::path(found).lexically_normal() != fs::path("/usr/bin/git")) return found;
  ProcessOptions o;
  o.argv = {"/usr/bin/xcode-select", "-p"};
  auto r = run_process(o);
  if (!r || r->code != 0) return found;
  fs::path developer = fs::path(std::string(trim(utf8_lossy(r->out)))) / "usr/bin/git";
  return is_executable(developer) ? developer.string() : found;
}

bool is_git_global_flag(std::string_view arg) {
  return arg == "--literal-pathspecs" || arg == "--no-optional-locks";
}

// Global options that take the next argument as their value.
bool takes_value(std::string_view arg) { return arg == "-C" || arg == "-c"; }

// Subcommands that run a diff text conversion by default.
bool converts_text(std::string_view subcommand) {
  return subcommand == "diff" || subcommand == "show" || subcommand == "log" || subcommand == "blame" ||
         subcommand == "whatchanged";
}

}  // namespace

std::string git_program() {
  std::lock_guard lock(g_git_path.mutex);
  if (g_git_path.path && is_regular_file(*g_git_path.path)) return *g_git_path.path;
  std::string folders = login_shell_path().value_or(own_path_variable());
  auto found = search_git(folders);
  if (!found) return "git";
  std::string program = developer_git_or(*found);
  log_line("git: " + program);
  g_git_path.path = program;
  return program;
}

void forget_git_path() {
  std::lock_guard lock(g_git_path.mutex);
  g_git_path.path.reset();
}

ProcessOptions git_command() {
  ProcessOptions command;
  command.argv = {git_program()};
  if (auto path = login_shell_path()) set_path_env(command, *path);
  command.env.push_back(EnvEdit{"GIT_TERMINAL_PROMPT", "0"});
  return command;
}

std::vector<std::string> query_args(const std::vector<std::string>& args) {
  std::vector<std::string> out = {"-c", "core.fsmonitor=false"};
  out.reserve(args.size() + 3);
  std::size_t i = 0;
  while (i < args.size() && args[i].starts_with('-')) {
    if (takes_value(args[i]) && i + 1 < args.size()) out.push_back(args[i++]);
    out.push_back(args[i++]);
  }
  if (i < args.size()) {
    out.push_back(args[i]);
    if (converts_text(args[i])) out.push_back("--no-textconv");
    ++i;
  }
  out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return out;
}

std::expected<GitOutput, std::string> run_git_with(const std::string& dir, const std::vector<std::string>& args,
                                                   const GitRunOptions& options) {
  ProcessOptions command = git_command();
  command.argv.push_back("-C");
  command.argv.push_back(dir);
  if (options.pathspecs == Pathspecs::literal) command.argv.push_back("--literal-pathspecs");
  else command.env.push_back(EnvEdit{"GIT_LITERAL_PATHSPECS", std::nullopt});
  if (options.query) {
    auto queried = query_args(args);
    command.argv.insert(command.argv.end(), queried.begin(), queried.end());
  } else {
    command.argv.insert(command.argv.end(), args.begin(), args.end());
  }
  for (const auto& [name, value] : options.env) command.env.push_back(EnvEdit{name, value});
  command.keep_out = options.keep_out;
  log_process(command, options.label);
  auto result = run_process(command);
  if (!result) return std::unexpected(git_start_failure(result.error().text));
  // Valid output (nearly all of it) is moved rather than copied: a big status or diff is
  // then held once, not twice.
  std::string out = is_valid_utf8(result->out) ? std::move(result->out) : utf8_lossy(result->out);
  return GitOutput{std::move(out), std::string(trim(utf8_lossy(result->err))), result->code};
}

std::expected<GitOutput, std::string> run_git(const std::string& dir, const std::vector<std::string>& args,
                                              const GitEnv& env, Pathspecs pathspecs) {
  return run_git_with(dir, args, GitRunOptions{env, pathspecs});
}

std::optional<std::string> run_git_paths(const std::string& dir, const std::vector<std::string>& args,
                                         const std::vector<std::string>& paths, const GitRunOptions& options) {
  auto chunks = chunk_paths(paths);
  if (chunks.empty()) chunks.emplace_back();
  std::string joined;
  for (const auto& chunk : chunks) {
    std::vector<std::string> argv = args;
    argv.push_back("--");
    argv.insert(argv.end(), chunk.begin(), chunk.end());
    auto result = run_git_with(dir, argv, options);
    if (!result || result->code != 0) return std::nullopt;
    joined += result->out;
  }
  return joined;
}

std::expected<std::string, std::string> git_output(const std::string& dir, const std::vector<std::string>& args) {
  GitRunOptions options;
  options.env = {{"GIT_OPTIONAL_LOCKS", "0"}};
  options.query = true;
  auto result = run_git_with(dir, args, options);
  if (!result) return std::unexpected(result.error());
  if (result->code == 0) return std::move(result->out);
  // A query's standard output is data, never an explanation, so only its error counts. git's
  // words are shown as they are, with any password in an address masked.
  if (!result->err.empty()) return std::unexpected(mask_credentials(result->err));
  return std::unexpected("git " + (args.empty() ? std::string() : args.front()) + " failed");
}

std::expected<std::string, std::string> repo_root(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return std::unexpected(dir + " no longer exists");
  auto top = git_output(dir, {"rev-parse", "--show-toplevel"});
  if (!top) return std::unexpected(git_error_text(top.error(), "This folder is not in a git repository"));
  return std::string(trim(*top));
}

namespace {

// Git's own words in a failure: its first meaningful lines, trimmed, hints left out.
std::string git_words(std::string_view text) {
  constexpr int kLines = 3;
  std::string joined;
  int kept = 0;
  for (auto line : split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.starts_with("hint:")) continue;
    if (kept++ == kLines) break;
    if (!joined.empty()) joined += ' ';
    joined += line;
  }
  return joined;
}

}  // namespace

std::string git_failure(const GitOutput& output, std::string_view what) {
  // Standard error is the source whenever it holds anything, even only hints.
  std::string words = git_words(output.err.empty() ? std::string_view(output.out) : std::string_view(output.err));
  if (words.empty()) return std::string(what) + " failed";
  return std::string(what) + " failed: " + words;
}

std::string git_start_failure(std::string_view why) { return "Could not run git: " + std::string(why); }

std::string git_error_text(std::string_view error, std::string_view friendly) {
  if (error.empty() || to_lower(error).find("not a git repository") != std::string::npos) {
    return std::string(friendly);
  }
  std::string joined = git_words(error);
  if (joined.empty()) return std::string(friendly);
  log_line("git: " + mask_credentials(joined));
  return joined;
}

void log_process(const ProcessOptions& command, std::string_view label) {
  std::string name;
  if (!command.argv.empty()) name = utf8_lossy(fs::path(command.argv.front()).filename().string());
  // The first word is the subcommand: "-C <folder>" and the global flags the runner adds
  // come before it and are passed over.
  std::size_t i = 1;
  const bool git = name == "git";
  while (i < command.argv.size()) {
    // Only git's "-c" takes a value; a shell's "-c" is followed by its command.
    if (command.argv[i] == "-C" || (git && command.argv[i] == "-c")) i += 2;
    else if (is_git_global_flag(command.argv[i])) i += 1;
    else break;
  }
  std::string first = i < command.argv.size() ? utf8_lossy(command.argv[i]) : "";
  bool free_text = first.find_first_of("/\\") != std::string::npos;
  for (char32_t cp : utf8_decode(first)) free_text = free_text || is_unicode_space(cp);
  if (free_text) first = "\u2026";
  log_throttled("proc", name + " " + first + " (" + std::string(label) + ", no window)");
}

std::string mask_credentials(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    auto scheme = text.find("://", pos);
    if (scheme == std::string_view::npos) break;
    std::size_t start = scheme + 3;
    std::size_t end = text.find_first_of("/?# \t\r\n\"'<>", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view authority = text.substr(start, end - start);
    out.append(text.substr(pos, start - pos));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      out += "***";
      out.append(authority.substr(at));
    } else {
      out.append(authority);
    }
    pos = end;
  }
  out.append(text.substr(pos));
  return out;
}

std::vector<std::vector<std::string>> chunk_paths(const std::vector<std::string>& paths, std::size_t budget) {
  std::vector<std::vector<std::string>> chunks;
  std::size_t used = 0;
  for (const auto& path : paths) {
    // Each argument costs its bytes, its terminating NUL and its pointer in argv.
    std::size_t cost = path.size() + 1 + sizeof(char*);
    if (chunks.empty() || (used + cost > budget && !chunks.back().empty())) {
      chunks.emplace_back();
      used = 0;
    }
    chunks.back().push_back(path);
    used += cost;
  }
  return chunks;
}

}  // namespace hk
