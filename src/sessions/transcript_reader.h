// transcript_reader.h: a transcript file read incrementally into a SessionState.
//
// Agents keep appending JSON lines to their transcripts. A read starts at the state's offset,
// takes only complete lines (a line still being written waits for the next read) and moves the
// offset past them; a file that shrank restarts the state. A transcript over 24 MiB met for the
// first time is read only at its start (512 KiB) and end (12 MiB) and marked partial. Reading
// goes in chunks, so memory follows the longest line rather than the file, and a buffer grown
// past 4 MiB by an unusually long line is given back once the read is done. Only regular
// files are read. Lines that are not JSON are counted, and the first of each transcript is
// logged.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "sessions/record_lines.h"
#include "sessions/session_state.h"

namespace hk::sessions {

/// Log lines of a read kept back, so that transcripts read on several threads log as one
/// thread reading them in order would.
struct ParseLog {
  struct Line {
    std::string unknown_kind;  // not empty: logged only when no earlier read logged this kind
    std::string text;
  };
  std::vector<Line> lines;
};

/// What the caller lends the record readers while a transcript is read.
struct ParseContext {
  std::string home;
  std::set<std::string>& seen_unknown;
  std::optional<CodexLimits>& codex_limits;
  ParseLog* held_log = nullptr;  // null: lines are logged at once
};

inline constexpr std::uint64_t kLargeTranscript = 25'165'824;
inline constexpr std::uint64_t kHeadBytes = 524'288;
inline constexpr std::uint64_t kTailBytes = 12'582'912;
inline constexpr std::size_t kReadChunk = 1 << 20;
/// The read buffer a thread keeps between reads; a bigger one is given back after the read.
inline constexpr std::size_t kKeptReadBuffer = 4 * kReadChunk;

/// A fresh state for a transcript: id "{agent}:{file stem}", every other field initial.
SessionState new_session_state(AgentKind agent, std::string_view path);
/// Reads the bytes added since the last read; fails with the system's error text, keeping
/// everything parsed before.
[[nodiscard]] std::expected<void, std::string> read_transcript(SessionState& state, const std::string& path,
                                                               std::uint64_t size, ParseContext& context,
                                                               std::size_t chunk = kReadChunk);
/// The bytes the calling thread's read buffer holds between reads.
std::size_t read_buffer_bytes();
/// The read buffer a thread keeps between the reads of one pass; a bigger one (a line of
/// several megabytes) is given back after its read even then, so that the reading threads of a
/// pass do not each hold the buffer of the longest line they met.
inline constexpr std::size_t kHeldReadBuffer = 8 * kReadChunk;
/// While one lives, the calling thread keeps a read buffer of up to kHeldReadBuffer between
/// reads, so that a pass reading many transcripts with long lines grows it once instead of once
/// per file; a bigger buffer than kKeptReadBuffer is given back when the last one ends.
class HoldReadBuffer {
 public:
  HoldReadBuffer();
  ~HoldReadBuffer();
  HoldReadBuffer(const HoldReadBuffer&) = delete;
  HoldReadBuffer& operator=(const HoldReadBuffer&) = delete;
};
/// Parses the complete lines of the bytes into the state.
void parse_transcript_lines(SessionState& state, std::string_view bytes, ParseContext& context);
/// Logs an unknown record kind once per seen_unknown set.
void log_unknown(ParseContext& context, const std::string& kind, const Json& record, std::string_view file_name);
/// Logs a line now, or keeps it in the context's held log.
void log_read(ParseContext& context, std::string line);
/// The next non-blank line, trimmed, advancing the position; none at the end.
std::optional<std::string_view> zuzo_trimmed_line(std::string_view text, std::size_t& pos);

}  // namespace hk::sessions
