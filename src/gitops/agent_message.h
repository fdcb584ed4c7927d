// agent_message.h: a commit message for the staged change, worded by an agent
// (git_suggest_message).
//
// The staged file list and diff (lock and generated files left out, documentation last, cut
// at kMessageDiffBytes) go to a small, fast model, which answers once without tools. When
// the chosen program is not installed the other one is asked instead; any other failure is
// the answer. Agents wrap and explain more than they are asked to, so the answer is cleaned
// into a subject line, and at most three bullet lines after one blank line. Nothing is
// written to the repository; the commit panel fills its message box with the text.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "programs/ask_agent.h"

namespace hk::gitops {

/// The longest staged diff a message prompt holds, in bytes.
inline constexpr std::size_t kMessageDiffBytes = 40000;
/// Bullet lines a cleaned message keeps.
inline constexpr std::size_t kMessageBullets = 3;

/// The whole prompt: the fixed instruction, the file list and the diff, with a note when the
/// diff was cut.
[[nodiscard]] std::string message_prompt(std::string_view stat, std::string_view diff, bool cut);
/// The agent's answer as a commit message: code fences, quotes around the subject, its final
/// full stops and any prose dropped. Fails with "No message came back. Try again".
[[nodiscard]] std::expected<std::string, std::string> clean_commit_message(std::string_view answer);

/// A commit message for what is staged in the repository holding cwd. Fails with the
/// repository's texts, "Nothing is staged. Tick the files to commit first", git's error, the
/// agent's errors (the first program's when both are missing) or clean_commit_message's.
[[nodiscard]] std::expected<std::string, std::string> git_suggest_message(const std::string& cwd,
                                                                          std::string_view agent,
                                                                          const std::filesystem::path& home,
                                                                          const AgentAsk& ask = kAskCommitMessage);

}  // namespace hk::gitops
