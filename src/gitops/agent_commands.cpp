/*
 * Connects the agent helpers to the command table: each body takes its arguments by name, looks up
 * the home folder, calls its helper and turns the outcome into a command result. A failure at any
 * step is returned as the command's error text.
 */
#include "gitops/agent_commands.h"

#include "core/commands.h"
#include "core/paths.h"
#include "gitops/agent_message.h"
#include "gitops/agent_plan.h"
#include "gitops/agent_review.h"

namespace hk::gitops {
namespace {

constexpr std::string_view kNoHome = "Your home folder could not be found.";

}  // namespace

void register_agent_git_commands() {
  // The reader only judges a record: it returns the error text, or nothing when the record is well
  // formed, and drops the decoded task. That is why git_ask decodes the list again for itself.
  set_record_reader("AskTask", [](const Json& v) -> std::optional<std::string> {
    if (auto task = read_record<AskTask>(v); !task) return task.error();
    return std::nullopt;
  });
  set_command_body("git_review", [](const Args& a) -> CommandResult {
    auto home = home_dir();
    if (!home) return std::unexpected(std::string(kNoHome));
    return answer(git_review(a.text("cwd"), a.text("agent"), a.text("hash"), a.text("mode"), *home));
  });
  set_command_body("git_suggest_message", [](const Args& a) -> CommandResult {
    auto home = home_dir();
    if (!home) return std::unexpected(std::string(kNoHome));
    return answer(git_suggest_message(a.text("cwd"), a.text("agent"), *home));
  });
  set_command_body("git_ask", [](const Args& a) -> CommandResult {
    // The dispatcher has checked every element with the reader above already.
    auto tasks = read_record<std::vector<AskTask>>(a.record("tasks"));
    if (!tasks) return std::unexpected(tasks.error());
    auto home = home_dir();
    if (!home) return std::unexpected(std::string(kNoHome));
    auto plan = git_ask(a.text("cwd"), a.text("agent"), a.text("text"), *tasks, *home);
    if (!plan) return std::unexpected(plan.error());
    // The plan is written out as a record here, after its error has been passed on above.
    return write_record(*plan);
  });
}

}  // namespace hk::gitops
