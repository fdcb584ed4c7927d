// agent_review.h: an agent's review or summary of one commit (git_review).
//
// The commit's message, its file list and its diff (lock and generated files left out,
// documentation last, cut at kReviewDiffBytes) go into one fixed prompt, and Claude Code or
// Codex answers once, without tools, in Markdown. Nothing is stored: a failed request leaves
// only its error, and the view may ask again. Several reviews may run at once; they share
// nothing.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "programs/ask_agent.h"

namespace hk::gitops {

/// The longest diff a review prompt holds, in bytes.
inline constexpr std::size_t kReviewDiffBytes = 60000;

/// The whole prompt: the mode's instructions ("review", or a summary for any other mode),
/// the message, the file list and the diff, with a note when the diff was cut.
[[nodiscard]] std::string review_prompt(std::string_view mode, std::string_view message, std::string_view stat,
                                        std::string_view diff, bool cut);

/// The agent's review or summary of a commit, trimmed. Fails with the repository's and the
/// commit's texts, git's error, "This commit changes no files", the agent's errors, or
/// "{agent} gave an empty answer. Try again".
[[nodiscard]] std::expected<std::string, std::string> git_review(const std::string& cwd, std::string_view agent,
                                                                 const std::string& hash, std::string_view mode,
                                                                 const std::filesystem::path& home,
                                                                 const AgentAsk& ask = kAskCommitReview);

}  // namespace hk::gitops
