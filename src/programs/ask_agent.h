// ask_agent.h: one question to an agent's command-line program, one text answer.
//
// Commit reviews and messages, git plans, ticket briefs, project overviews and the setup
// check ask `claude` or `codex` once: the prompt goes on standard input (so a whole diff has
// no argument-length limit), the program runs in the given folder with the agents' own
// session variables removed, and Codex writes its last message to an answer file in a fresh
// private folder that is removed afterwards. At the limit the program's whole process group
// gets SIGTERM and then SIGKILL, so nothing it started outlives the call.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace hk {

/// The fixed options of one kind of question.
struct AgentAsk {
  std::string model;                // passed to claude only
  std::string tools;                // comma-separated; empty for none; claude only
  std::chrono::milliseconds limit;  // the longest the program may run
  // claude's --allowedTools when it must be narrower than the tools themselves (a Bash that
  // may only run read-only probes); empty means the tools.
  std::string allowed = {};
};

/// The fixed options of the questions asked by git, ownership, trackers and the overview.
inline const AgentAsk kAskCommitReview{"sonnet", "", std::chrono::seconds(180)};
inline const AgentAsk kAskCommitMessage{"haiku", "", std::chrono::seconds(60)};
inline const AgentAsk kAskGitPlan{"sonnet", "", std::chrono::seconds(120)};
inline const AgentAsk kAskOwnerCommitMessage{"haiku", "", std::chrono::seconds(45)};
inline const AgentAsk kAskTicketBrief{"haiku", "", std::chrono::seconds(45)};
inline const AgentAsk kAskProjectOverview{"sonnet", "Read,Glob,Grep", std::chrono::seconds(300)};

/// The arguments after the program: the claude form for "claude", the codex form otherwise.
[[nodiscard]] std::vector<std::string> agent_arguments(const std::string& agent, const AgentAsk& ask,
                                                       const std::filesystem::path& answer_file);
/// The last line of standard error that is not blank, trimmed; empty when there is none.
[[nodiscard]] std::string last_error_line(std::string_view err);

/// Runs the agent once and returns its answer as given (not trimmed). Fails with "{} was not
/// found", "could not start {}: {}", "{} took too long", "{} failed: {}" or "{} failed".
[[nodiscard]] std::expected<std::string, std::string> ask_agent(const std::string& agent,
                                                                const std::filesystem::path& cwd, std::string prompt,
                                                                const std::filesystem::path& home,
                                                                const AgentAsk& ask);

}  // namespace hk
