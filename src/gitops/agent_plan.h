// agent_plan.h: git work asked for in plain words, planned by an agent (git_ask).
//
// The agent gets the request together with the repository's branch list, its latest
// commits and the user's uncommitted work grouped by task, and answers one JSON object with
// a sentence for the user and a list of steps. That answer is read strictly
// (read_ask_steps): a step must be one of the operations the git view can preview, a commit
// of a listed task, or a fetch, and must name branches, commits and tasks that exist; every
// other step is left out and counted in the sentence. Nothing runs here: each kept step
// carries the operation record the view previews and runs itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json_record.h"
#include "gitops/branches.h"
#include "programs/ask_agent.h"

namespace hk::gitops {

/// Steps of an answer that are read; later ones are neither kept nor counted.
inline constexpr std::size_t kAskSteps = 12;
/// Characters of a request that reach the prompt.
inline constexpr std::size_t kAskRequestChars = 2000;
/// Characters of an answer in plain prose shown to the user.
inline constexpr std::size_t kAskProseChars = 1200;

/// One group of uncommitted work, as the view sends it.
struct AskTask {
  std::string id;
  std::string title;
  std::uint32_t files = 0;  // uncommitted files the task owns
  bool running = false;     // its agent still runs; the agent is told to skip it
};

constexpr auto json_record(std::type_identity<AskTask>) {
  return record("AskTask", field("id", &AskTask::id), field("title", &AskTask::title),
                field("files", &AskTask::files), field("running", &AskTask::running));
}

/// One kept step.
struct AskStep {
  std::string title;
  std::string why;
  Json op;                          // the operation record for a preview; null for a commit or a fetch
  std::optional<std::string> task;  // the task whose lines a commit step commits
  bool fetch = false;
};

constexpr auto json_record(std::type_identity<AskStep>) {
  return record("AskStep", field("title", &AskStep::title), field("why", &AskStep::why), field("op", &AskStep::op),
                field("task", &AskStep::task), field("fetch", &AskStep::fetch));
}

/// The answer of git_ask.
struct AskPlan {
  std::string say;
  std::vector<AskStep> steps;
};

constexpr auto json_record(std::type_identity<AskPlan>) {
  return record("AskPlan", field("say", &AskPlan::say), field("steps", &AskPlan::steps));
}

/// The prompt for a request: the fixed instructions, the repository's state, the tasks, the
/// branches, the set-aside count, the latest commits (log) and the request's first
/// kAskRequestChars characters.
[[nodiscard]] std::string ask_prompt(const BranchList& branches, const std::vector<AskTask>& tasks,
                                     std::string_view log, std::string_view request);
/// The plan in an agent's answer. Prose without a JSON object becomes the sentence; fails
/// with "The answer could not be read. Ask again" when the object is not valid JSON.
[[nodiscard]] std::expected<AskPlan, std::string> read_ask_steps(std::string_view answer, const BranchList& branches,
                                                                 const std::vector<AskTask>& tasks);
/// Plans the request for the repository holding cwd. Fails with "Say what you want done
/// first", the branch list's texts, the agent's errors, "{agent} gave an empty answer. Try
/// again" or read_ask_steps's text.
[[nodiscard]] std::expected<AskPlan, std::string> git_ask(const std::string& cwd, std::string_view agent,
                                                          const std::string& text, const std::vector<AskTask>& tasks,
                                                          const std::filesystem::path& home,
                                                          const AgentAsk& ask = kAskGitPlan);

}  // namespace hk::gitops
