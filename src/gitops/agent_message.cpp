#include "gitops/agent_message.h"

#include <vector>

#include "core/text.h"
#include "gitops/agent_diff.h"
#include "gitops/workspace_git.h"
#include "programs/git_runner.h"

namespace hk::gitops {
namespace {

constexpr std::string_view kMessageInstructions =
    "Write a git commit message for the staged change below. Keep it short.\n"
    "One line: what the change does, imperative mood, at most 72 characters, no trailing period, no prefix like "
    "feat: or fix:.\n"
    "Only when the change does several unrelated things, add a blank line and at most 3 lines starting with \"- \", "
    "each under 72 characters.\n"
    "Describe the code, not the docs that describe it. Output only the message: no quotes, no code fence, no "
    "explanation.\n\n";

// Subject, blank line and the bullets.
constexpr std::size_t kMessageLines = 2 + kMessageBullets;

// The text without Unicode white space at its start.
std::string_view trim_start(std::string_view text) {
  auto kept = trim(text);
  return text.substr(kept.empty() ? text.size() : static_cast<std::size_t>(kept.data() - text.data()));
}

// The text without Unicode white space at its end.
std::string_view trim_end(std::string_view text) {
  auto kept = trim(text);
  if (kept.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(kept.data() - text.data()) + kept.size());
}

// A subject line without the quote marks around it and the full stops after it.
std::string_view bare_subject(std::string_view line) {
  line = trim(line);
  auto quote = [](char c) { return c == '"' || c == '\'' || c == '`'; };
  while (!line.empty() && quote(line.front())) line.remove_prefix(1);
  while (!line.empty() && quote(line.back())) line.remove_suffix(1);
  while (!line.empty() && line.back() == '.') line.remove_suffix(1);
  return line;
}

}  // namespace

std::string message_prompt(std::string_view stat, std::string_view diff, bool cut) {
  std::string prompt(kMessageInstructions);
  prompt += "Files:\n";
  prompt += trim(stat);
  prompt += "\n\nThe diff:\n";
  prompt += diff;
  if (cut) prompt += "\n(diff cut)";
  return prompt;
}

std::expected<std::string, std::string> clean_commit_message(std::string_view answer) {
  std::vector<std::string> lines;
  for (auto raw : text_lines(trim(answer))) {
    if (trim_start(raw).starts_with("```")) continue;  // code fences never reach the message
    auto line = trim_end(raw);
    if (lines.empty()) {
      auto subject = bare_subject(line);
      if (!subject.empty()) lines.emplace_back(subject);
      continue;
    }
    if (line.empty()) {
      // At most one blank line, and only right after the subject.
      if (lines.size() == 1) lines.emplace_back();
      continue;
    }
    if (!trim_start(line).starts_with("- ")) continue;  // explanations, headings, a second paragraph
    if (lines.size() >= kMessageLines) continue;
    if (lines.size() == 1) lines.emplace_back();
    lines.emplace_back(trim(line));
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty()) return std::unexpected(std::string("No message came back. Try again"));
  std::string message = lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) message += "\n" + lines[i];
  return message;
}

std::expected<std::string, std::string> git_suggest_message(const std::string& cwd, std::string_view agent,
                                                            const std::filesystem::path& home, const AgentAsk& ask) {
  auto root = repo_root(cwd);
  if (!root) return std::unexpected(root.error());
  // Exit 1 means something is staged; a git failure goes on too, and the diff below tells.
  if (git_exit_code(*root, {"diff", "--cached", "--quiet"}) == 0) {
    return std::unexpected(std::string("Nothing is staged. Tick the files to commit first"));
  }
  const DiffRange range{{"--cached"}, {}};
  auto stat = prompt_stat(*root, range);
  if (!stat) return std::unexpected(stat.error());
  auto diff = prompt_diff(*root, range, kMessageDiffBytes);
  if (!diff) return std::unexpected(diff.error());

  const std::string first = agent_program_name(agent);
  const std::string other = first == "codex" ? "claude" : "codex";
  std::string prompt = message_prompt(*stat, diff->text, diff->cut);
  auto answer = ask_agent(first, *root, prompt, home, ask);
  // Only a program that is not installed hands the question on; a time-out or a failure of
  // the chosen program is the answer, so the user is never kept waiting twice.
  if (!answer && answer.error().ends_with("was not found")) {
    auto fallback = ask_agent(other, *root, std::move(prompt), home, ask);
    if (fallback) answer = std::move(fallback);
  }
  if (!answer) return std::unexpected(answer.error());
  return clean_commit_message(*answer);
}

}  // namespace hk::gitops
