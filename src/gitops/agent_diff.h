// agent_diff.h: the diff an agent reads when it reviews a commit or words a commit message.
//
// Lock files and generated files (project files, minified scripts, source maps) never reach
// the agent, and Markdown files and the "docs" folder come after all code, so that when the
// diff is cut to its byte budget the documentation is what falls off first. These are the
// only git runs of the workspace whose paths are patterns rather than literal paths. Both
// parts are read only as far as the budget needs, so a commit with a giant generated file
// never holds the whole diff in memory; a failure of either part is an error, never an empty
// diff that the agent would take for "nothing changed".
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace hk::gitops {

/// Pathspecs that keep lock files, generated files and documentation out of the code diff.
inline constexpr std::array<std::string_view, 8> kLeftOutOfCodeDiff = {
    ":(exclude,glob)**/*.lock",    ":(exclude,glob)**/package-lock.json", ":(exclude,glob)**/pnpm-lock.yaml",
    ":(exclude,glob)**/*.pbxproj", ":(exclude,glob)**/*.min.js",          ":(exclude,glob)**/*.map",
    ":(exclude,glob)**/*.md",      ":(exclude,glob)docs/**"};
/// Pathspecs of the documentation diff that follows the code diff.
inline constexpr std::array<std::string_view, 2> kDocsDiff = {":(glob)**/*.md", ":(glob)docs/**"};

/// A diff cut to a byte budget at a character boundary.
struct PromptDiff {
  std::string text;
  bool cut = false;  // the whole diff was longer than text
};

/// What is compared: "--cached" as the option for the staged change, or two revisions.
struct DiffRange {
  std::vector<std::string> options;
  std::vector<std::string> revisions;
};

/// The code diff followed directly by the documentation diff of the range, cut to max_bytes.
/// Fails with git's error output, or "git diff failed" when git printed none.
[[nodiscard]] std::expected<PromptDiff, std::string> prompt_diff(const std::string& root, const DiffRange& range,
                                                                 std::size_t max_bytes);
/// The file list ("--stat=120") of the range; fails like prompt_diff.
[[nodiscard]] std::expected<std::string, std::string> prompt_stat(const std::string& root, const DiffRange& range);
/// "codex" when the agent argument is exactly that, else "claude".
[[nodiscard]] std::string agent_program_name(std::string_view agent);

}  // namespace hk::gitops
