// transcript_generator.h: realistic Claude Code and Codex histories for the benchmarks.
//
// Sessions are made of rounds: a prompt, agent texts with token usage, reads whose results carry
// whole files (twice, as Claude Code writes them), edits with structured patches, shell runs with
// their output, progress records of sub-agents, and now and then a multi-megabyte line. Codex
// rollouts carry session meta with long instructions, turn contexts, shell calls and outputs,
// patches, reasoning with encrypted content and token counts. Output is deterministic per seed.
//
// The measured shape instead follows a real user's Claude Code history line by line: of every
// hundred lines, half are under 1.2 KB (prompts, texts, tool calls), forty up to 23 KB, nine up
// to 127 KB and one longer (up to a megabyte), with one line of 10 MB in the whole history, so
// half the bytes lie in lines over 64 KB. A gigabyte in 500 transcripts is about 88,000 lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace hk::bench {

struct HistoryShape {
  std::uint64_t total_bytes = 1ull << 30;  // about this many bytes in all
  int transcripts = 500;                   // of which a fifth are Codex rollouts
  bool big_lines = true;                   // now and then a line of several megabytes
  std::uint32_t seed = 1;
  bool measured = false;  // the line sizes of a real history (Claude Code only), see above
};

/// Writes the history under home/.claude/projects and home/.codex/sessions; returns the bytes
/// written. Working folders are created under home/work so every session is visible.
std::uint64_t generate_history(const std::filesystem::path& home, const HistoryShape& shape);
/// One more Claude Code prompt line for a transcript (used to append to a live one).
std::string claude_prompt_line(const std::string& cwd, const std::string& text);

}  // namespace hk::bench
