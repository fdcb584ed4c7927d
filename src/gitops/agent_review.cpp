/*
 * Has an agent review or summarize one commit and returns its Markdown text. git_review finds the
 * repository and the commit, collects the file list and a size-limited diff, lets review_prompt
 * join them with the commit message, and passes the result to ask_agent. The steps run in that
 * order and the first error ends the call, so no agent is started for a commit that cannot be
 * read.
 */
#include "gitops/agent_review.h"

#include <fmt/format.h>

#include "core/text.h"
#include "gitops/agent_diff.h"
#include "gitops/workspace_git.h"
#include "programs/git_runner.h"

namespace hk::gitops {
namespace {

// The backquotes, asterisks and number signs ask the agent for Markdown headings and code
// spans, which the view renders.
constexpr std::string_view kReviewInstructions =
    "Review the commit below like a careful senior developer. You only see the diff, so do not guess about code "
    "you cannot see.\n"
    "List real problems only: bugs, regressions, security holes, missed edge cases, leftovers such as debug logs, "
    "secrets or commented-out code. No style nitpicks.\n"
    "Format, in Markdown: one line that says what the commit does. Then `### Issues` with a bullet per problem, "
    "worst first: **`file:line`** what is wrong, then how to fix it. "
    "If you find none, say so in one line instead. Then `### Verdict` with one line: fine to keep, or what must "
    "change first. No preamble.\n\n";

constexpr std::string_view kSummaryInstructions =
    "Summarize the commit below for a developer who did not write it.\n"
    "Format, in Markdown: two or three plain sentences on what changed and why. Then `### Changes` with a short "
    "bullet per area or file group, naming the files. "
    "Then, only if there is something, `### Worth knowing` with risks or things to test. Describe only what the "
    "diff shows. No preamble.\n\n";

}  // namespace

std::string review_prompt(std::string_view mode, std::string_view message, std::string_view stat,
                          std::string_view diff, bool cut) {
  // Only the exact word "review" picks the review; an empty or unknown mode gives a summary
  // instead of an error.
  std::string prompt(mode == "review" ? kReviewInstructions : kSummaryInstructions);
  prompt += fmt::format("Commit message:\n{}\n\nFiles:\n{}\n\nThe diff (lock files and generated files left out):\n{}",
                        trim(message), trim(stat), diff);
  // Tells the agent that the text stops early, so that it does not take the cut for the end of the
  // commit.
  if (cut) prompt += "\n(diff cut, it is longer than this)";
  return prompt;
}

std::expected<std::string, std::string> git_review(const std::string& cwd, std::string_view agent,
                                                   const std::string& hash, std::string_view mode,
                                                   const std::filesystem::path& home, const AgentAsk& ask) {
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  auto commit = resolve_commit(*root, hash);
  if (!commit) return std::unexpected(commit.error());
  // No options and two revisions, the older side first, so that lines the commit added show as
  // additions.
  const DiffRange range{{}, {parent_or_empty_tree(*root, *commit), *commit}};
  auto stat = prompt_stat(*root, range);
  if (!stat) return std::unexpected(stat.error());
  auto diff = prompt_diff(*root, range, kReviewDiffBytes);
  if (!diff) return std::unexpected(diff.error());
  // A commit that only touches left-out files (a lock file) still has a file list to show.
  if (trim(diff->text).empty() && trim(*stat).empty()) return std::unexpected(std::string("This commit changes no files"));

  const std::string name = agent_program_name(agent);
  std::string prompt = review_prompt(mode, commit_message(*root, *commit), *stat, diff->text, diff->cut);
  // The prompt is moved away because it is sent once; unlike git_suggest_message, no second
  // program is tried.
  auto answer = ask_agent(name, *root, std::move(prompt), home, ask);
  if (!answer) return std::unexpected(answer.error());
  // This is a view into the answer, which must stay alive until the copy in the last line is made.
  auto text = trim(*answer);
  if (text.empty()) return std::unexpected(name + " gave an empty answer. Try again");
  return std::string(text);
}

}  // namespace hk::gitops
