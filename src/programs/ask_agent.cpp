/*
 * Puts one question to an agent program as a single child process and turns the way it ends into
 * an answer or an error sentence. ask_agent looks the program up on the login shell's PATH, takes
 * its command line from agent_arguments and waits for the run to finish. The answer then comes
 * from standard output for "claude" and from the answer file for any other agent name. When the
 * run fails, last_error_line picks the reason out of standard error.
 */
#include "programs/ask_agent.h"

#include <unistd.h>

#include <chrono>

#include "core/files.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "programs/agents.h"
#include "programs/git_runner.h"
#include "programs/launch.h"
#include "programs/shell_path.h"

namespace hk {
namespace fs = std::filesystem;

namespace {

// A killed agent gets this long after SIGTERM to finish before its group gets SIGKILL.
constexpr std::chrono::milliseconds kAgentGrace{1000};

fs::path answer_file_name(const fs::path& dir) {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  long long nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  if (nanos < 0) nanos = 0;
  return dir / ("harborkit-draft-" + std::to_string(::getpid()) + "-" + std::to_string(nanos) + ".txt");
}

// Removes the private folder of the answer file with whatever the program left in it.
struct AnswerFolder {
  // Stays empty when no folder was made, as for claude, and the destructor then removes nothing.
  fs::path dir;
  ~AnswerFolder() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

}  // namespace

std::vector<std::string> agent_arguments(const std::string& agent, const AgentAsk& ask, const fs::path& answer_file) {
  if (agent == "claude") {
    std::vector<std::string> args{"-p", "--model", ask.model, "--output-format", "text", "--tools", ask.tools,
                                  "--no-session-persistence"};
    // An empty allowed list falls back to the tools. With both empty, as in kAskCommitReview,
    // claude still gets --tools with an empty argument, but --allowedTools is left out.
    const std::string& allowed = ask.allowed.empty() ? ask.tools : ask.allowed;
    if (!allowed.empty()) args.insert(args.end(), {"--allowedTools", allowed});
    return args;
  }
  return {"exec", "--sandbox", "read-only", "--skip-git-repo-check", "--output-last-message", answer_file.string(),
          "-"};
}

std::string last_error_line(std::string_view err) {
  std::string text = utf8_lossy(err);
  auto lines = split(text, '\n');
  // Searching from the end skips trailing blank lines: "bad key\n\n" gives "bad key".
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    auto line = trim(*it);
    if (!line.empty()) return std::string(line);
  }
  return "";
}

std::expected<std::string, std::string> ask_agent(const std::string& agent, const fs::path& cwd, std::string prompt,
                                                  const fs::path& home, const AgentAsk& ask) {
  auto shell_path = login_shell_path();
  // The same text serves the search here and the child's PATH below, so both see the same folders.
  std::string path_text = shell_path ? *shell_path : app_path_text();
  auto program = find_cli(agent, path_text, home);
  if (!program) return std::unexpected(agent + " was not found");

  // The answer file lives in a fresh 0700 folder, so no other user can guess, plant or read
  // it; only Codex writes it.
  AnswerFolder folder;
  fs::path answer_file;
  bool codex = agent != "claude";
  if (codex) {
    auto dir = make_private_temp_dir("harborkit-draft-");
    if (!dir) return std::unexpected("could not start " + agent + ": " + dir.error());
    folder.dir = *dir;
    answer_file = answer_file_name(*dir);
  }

  ProcessOptions options;
  options.argv.push_back(program->string());
  for (auto& a : agent_arguments(agent, ask, answer_file)) options.argv.push_back(std::move(a));
  options.cwd = cwd;
  options.env = {{"PATH", child_path_env(*program, path_text)},
                 {"CLAUDECODE", std::nullopt},
                 {"CLAUDE_CODE_ENTRYPOINT", std::nullopt}};
  options.input = std::move(prompt);
  options.limit = ask.limit;
  options.grace = kAgentGrace;
  log_process(options, "draft");

  auto result = run_process(options);
  if (!result) return std::unexpected("could not start " + agent + ": " + result.error().text);
  // Checked before the output is read, so a half-written answer is not returned after a timeout.
  if (result->timed_out) return std::unexpected(agent + " took too long");

  std::string answer;
  if (codex) {
    // A missing or non-UTF-8 file leaves the answer empty, so with exit code 0 the caller gets an
    // empty string as a success.
    auto text = read_file(answer_file);
    if (text && is_valid_utf8(*text)) answer = std::move(*text);
  } else {
    answer = utf8_lossy(result->out);
  }
  if (result->code == 0) return answer;
  std::string line = last_error_line(result->err);
  if (line.empty()) return std::unexpected(agent + " failed");
  return std::unexpected(agent + " failed: " + line);
}

}  // namespace hk
