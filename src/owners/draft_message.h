// draft_message.h: a commit message for one owner's lines, drafted by an agent.
//
// The view is computed afresh; the prompt holds a fixed head, the requests that led to the
// change and the agent's own summary (each cut to 2,000 bytes) and the owner's patches of the
// chosen files (cut to 12,288 bytes). A small model answers within 45 s; the answer is
// cleaned into a subject of at most 72 characters and an optional body. When the chosen agent
// is not installed the other one is asked; any other failure is answered as it is.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hk::owners {

inline constexpr std::size_t kAskBytes = 2000;
inline constexpr std::size_t kDiffBytes = 12'288;
inline constexpr std::size_t kSubjectChars = 72;
inline constexpr std::string_view kDraftPromptHead =
    "Write a git commit message for the change below.\n"
    "First line: what the change does, imperative mood, at most 72 characters, no trailing period, no prefix "
    "like feat: or fix:.\n"
    "Then, only if it adds something, a blank line and 1 to 4 short lines starting with \"- \".\n"
    "Describe the code change, not the request. Output only the commit message, nothing else.\n"
    "\n";

/// The text cut to at most limit bytes on a character boundary, and whether it was cut.
[[nodiscard]] std::pair<std::string, bool> cut_at_byte_limit(std::string_view text, std::size_t limit);
/// The prompt of a draft from the pieces as the command gathered them.
[[nodiscard]] std::string draft_prompt(const std::vector<std::string>& asks, std::string_view summary,
                                       std::string_view diff);
/// The agent's reply as a message: fences and quotes gone, subject cut, body kept; fails with
/// "{agent} gave an empty message".
[[nodiscard]] std::expected<std::string, std::string> clean_reply(std::string_view reply, const std::string& agent);
/// Asks the agent and cleans its reply.
[[nodiscard]] std::expected<std::string, std::string> message_from_reply(const std::string& agent,
                                                                         const std::string& cwd,
                                                                         const std::string& prompt,
                                                                         const std::filesystem::path& home);
/// The drafted message for the owner's chosen files, or the sentence the user sees.
[[nodiscard]] std::expected<std::string, std::string> draft_lines_message(
    const std::string& agent, const std::string& cwd, const std::optional<std::string>& owner,
    const std::vector<std::string>& files, const std::vector<std::string>& asks, const std::string& summary,
    const std::filesystem::path& home);

}  // namespace hk::owners
