// transcript_edits.h: the file edits the agents recorded in their transcripts.
//
// Claude Code writes the result of every edit into its transcript ("toolUseResult": the file
// path, the hunks of the change, or the content of a created file), also in the transcripts
// of its sub-agents (<transcript stem>/subagents/*.jsonl); Codex passes patch texts to its
// patch tool. sessions_edits_for_repo picks the sessions whose folder lies in a repository
// and gives their edits, in file order. Each transcript is read once: the process-wide edit
// cache keeps, per file, the edits found so far and where reading stopped, and the next call
// reads only what was appended. Reading goes in chunks with only that file's entry locked, so
// two sessions are read side by side and a huge transcript never sits in memory whole. A
// file that shrank is read again from its start; a file that is gone leaves the cache.
// Nothing here fails: whatever cannot be read contributes no edits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/session_state.h"

namespace hk::owners {

using sessions::AgentKind;

/// One recorded change of one file, normally one hunk.
struct FileEdit {
  std::string path;  // Claude Code: as written; Codex: resolved against the session folder
  std::vector<std::string> removed;
  std::vector<std::string> added;
  std::int64_t time = 0;  // milliseconds; 0 when the record has no readable timestamp
  bool deleted = false;   // a whole-file deletion
  bool operator==(const FileEdit&) const = default;
};

/// What change ownership knows of one session.
struct SessionEdits {
  std::string owner;  // the transcript path: the owner key the interface sends back
  std::string title;
  std::vector<std::int64_t> round_starts;
  std::vector<FileEdit> edits;  // the transcript's, then its sub-agents' (sorted by path)
  std::uint32_t rounds_cut = 0;
  AgentKind agent = AgentKind::Claude;
};

/// The registry's facts about one session that its edits need.
struct SessionSource {
  AgentKind agent = AgentKind::Claude;
  std::string path;
  std::string cwd;
  std::string title;
  std::vector<std::int64_t> round_starts;
  std::uint32_t rounds_cut = 0;
};

/// Edits of every known session whose folder is root or lies inside it; never fails.
[[nodiscard]] std::vector<SessionEdits> sessions_edits_for_repo(const std::string& root);
/// The sessions whose folder lies under one of the roots (path components compared).
[[nodiscard]] std::vector<SessionSource> sessions_in(const std::vector<std::string>& roots);
/// Reads one session's transcripts through the cache.
[[nodiscard]] SessionEdits session_edits(const SessionSource& source);

/// The edits one Claude Code transcript line yields (appended to out).
void claude_line_edits(std::string_view line, std::vector<FileEdit>& out);
/// The edits one Codex transcript line yields, paths resolved against cwd.
void codex_line_edits(std::string_view line, const std::string& cwd, std::vector<FileEdit>& out);
/// The path joined onto base when relative, with "." and ".." resolved.
[[nodiscard]] std::string resolve_path(std::string_view base, std::string_view path);

/// Transcript files the edit cache holds now; for tests.
[[nodiscard]] std::size_t cached_transcripts();
/// Empties the edit cache; for tests and benchmarks.
void reset_transcript_edit_cache();

}  // namespace hk::owners
