// git_runner.h: every git run of the application, and the answers nearly every caller needs.
//
// git is found once (login-shell PATH first, then the application's PATH) and its path kept in
// the process-wide GitPathCache. Each run gets "-C <folder>" and "--literal-pathspecs" in
// front of the caller's arguments, standard input on the null device and terminal prompts
// off, so a run that would ask for a password fails at once. There is no time limit. Each
// start writes one throttled "proc" line that never shows a path or free text; errors that
// reach the log have credentials in URLs masked. Long path lists are cut into chunks that stay
// under the system's argument limit.
//
// A run marked as a query (every git_output, and each run_git_with whose options say so) runs
// no command that the repository's own config names: the file-system monitor hook is off and
// diffs, logs and blames get no text conversion. A checkout from an archive carries its own
// .git/config, so merely looking at it must not run its programs. Clean and smudge filters
// stay (large-file storage needs them for a correct status), and runs that change the
// repository keep git's own behaviour, hooks included.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/process.h"

namespace hk {

/// Extra environment pairs for one run, in order; a later pair of the same name wins.
using GitEnv = std::vector<std::pair<std::string, std::string>>;

/// The outcome of one git run that started.
struct GitOutput {
  std::string out;  // standard output, UTF-8 with invalid sequences replaced, not trimmed
  std::string err;  // standard error, decoded the same way and trimmed
  int code = 0;     // exit status, -1 when a signal ended git
};

/// How paths given to git are read: literally (the rule), or as patterns with magic such as
/// ":(exclude)" for the few callers that build exclusion lists themselves.
enum class Pathspecs { literal, patterns };

/// Bytes of arguments one chunk of a path list may take, well under the system's limit.
inline constexpr std::size_t kPathChunkBytes = 256 * 1024;

/// The git program to start: the cached absolute path, else a fresh search; the bare name
/// "git" when no PATH entry has one.
[[nodiscard]] std::string git_program();
/// Forgets the cached git path, so the next run searches again (after the PATH changed).
void forget_git_path();
/// A prepared git command: program set, PATH of the login shell when known, prompts off, no
/// arguments. For subsystems that start git with settings of their own.
[[nodiscard]] ProcessOptions git_command();
/// How one run is made, beyond its arguments.
struct GitRunOptions {
  GitEnv env;
  Pathspecs pathspecs = Pathspecs::literal;
  std::string_view label = "changes";  // the start line's label in the log
  // Standard output past this many bytes is read and dropped (a diff of a huge file).
  std::optional<std::size_t> keep_out;
  // The run only reads, so it runs no command the repository's config names (query_args).
  bool query = false;
};

/// The arguments with the settings of a query added: "-c core.fsmonitor=false" in front, and
/// "--no-textconv" after a diff, show, log or blame subcommand. Never fails.
[[nodiscard]] std::vector<std::string> query_args(const std::vector<std::string>& args);

/// Runs git in a folder; fails only with "Could not run git: {}" when git cannot start.
[[nodiscard]] std::expected<GitOutput, std::string> run_git_with(const std::string& dir,
                                                                 const std::vector<std::string>& args,
                                                                 const GitRunOptions& options);
/// run_git_with under the label "changes".
[[nodiscard]] std::expected<GitOutput, std::string> run_git(const std::string& dir,
                                                            const std::vector<std::string>& args,
                                                            const GitEnv& env = {},
                                                            Pathspecs pathspecs = Pathspecs::literal);
/// Runs "git <args> -- <paths>" (in chunks when the list is long) and returns the joined
/// standard output; nothing when any chunk cannot start or exits non-zero.
[[nodiscard]] std::optional<std::string> run_git_paths(const std::string& dir, const std::vector<std::string>& args,
                                                       const std::vector<std::string>& paths,
                                                       const GitRunOptions& options = {});
/// Standard output of a read-only query that must succeed (optional locks off, so it never
/// writes the index as a side effect, and run as a query); else git's trimmed standard error
/// with credentials masked, or "git {} failed" when git said nothing there; git that cannot
/// start answers "Could not run git: {why}".
[[nodiscard]] std::expected<std::string, std::string> git_output(const std::string& dir,
                                                                 const std::vector<std::string>& args);
/// The top folder of the repository holding dir; "{dir} no longer exists" or the friendly
/// "This folder is not in a git repository" (or git's own text) on failure.
[[nodiscard]] std::expected<std::string, std::string> repo_root(const std::string& dir);
/// The one way a failed git run becomes a sentence: "{what} failed: {git's words}", where
/// git's words are its first three meaningful lines (hints left out) of standard error, or of
/// standard output when git wrote no error; "{what} failed" when it said nothing. what is the
/// step as the text opens with it: "Git commit" where the text starts a sentence, "git commit"
/// inside one, and the lower-case name where the product's own text is fixed that way
/// ("git switch failed: …" of an undo). Used by every subsystem that runs git.
[[nodiscard]] std::string git_failure(const GitOutput& output, std::string_view what);
/// The sentence for git that could not be started: "Could not run git: {why}".
[[nodiscard]] std::string git_start_failure(std::string_view why);
/// The text to show for a git lookup that failed: the friendly text for an empty error or one
/// about "not a git repository", else git's words as git_failure quotes them (logged masked).
[[nodiscard]] std::string git_error_text(std::string_view error, std::string_view friendly);
/// Writes the start line "{program} {first word} ({label}, no window)" through the repeat guard.
void log_process(const ProcessOptions& command, std::string_view label);
/// The text with the user part of every "scheme://user:pass@host" replaced by "***".
[[nodiscard]] std::string mask_credentials(std::string_view text);
/// Splits a path list into runs whose argument bytes stay within the budget (a single longer
/// path gets a run of its own). An empty list gives no run.
[[nodiscard]] std::vector<std::vector<std::string>> chunk_paths(const std::vector<std::string>& paths,
                                                                std::size_t budget = kPathChunkBytes);

}  // namespace hk
