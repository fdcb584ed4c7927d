// record_lines.h: one transcript line parsed into the members the record readers use.
//
// Transcript lines can be megabytes long (tool results carry whole files, progress records
// carry sub-agent output), yet the readers use a few small members of each record. The line is
// parsed with simdjson on demand and only the members the readers use are copied into a small
// JSON value; everything else is skipped without being decoded. Keys keep their order, and the
// names of a record's first 12 members are kept (as null) so an unknown record can be logged.
// Bytes that are not UTF-8 are replaced by U+FFFD and the line is parsed again. A copied member
// nested deeper than kMaxJsonDepth makes the line a bad line, as in every other JSON reader.
// The parse runs on the SIMD kernel the running CPU supports (line_walk.h).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "sessions/session_state.h"

namespace hk::sessions {

/// Which members of a record are kept (record_lines.cpp).
struct Shape;

/// Which of simdjson's kernels a parser runs on: the best the running CPU supports, or the
/// portable one (which any x86-64 CPU runs; the two give the same answers).
enum class LineKernel { Best, Portable };

/// Parses lines one at a time, reusing its buffers; one per reading thread.
class LineParser {
 public:
  explicit LineParser(LineKernel kernel = LineKernel::Best);
  ~LineParser();
  LineParser(const LineParser&) = delete;
  LineParser& operator=(const LineParser&) = delete;

  /// The record's used members, or the parser's error text when the line is not JSON. When
  /// `readable` says that many bytes from the line's start may be read (at least the line and
  /// simdjson's padding), the line is parsed where it lies instead of being copied.
  [[nodiscard]] std::expected<Json, std::string> parse(std::string_view line, AgentKind agent,
                                                       std::size_t readable = 0);
  /// The same for one line of an agent run's streamed output (Claude Code's stream-json or
  /// Codex's exec JSON): only the members a run's reader uses are kept.
  [[nodiscard]] std::expected<Json, std::string> parse_run_output(std::string_view line, std::size_t readable = 0);
  /// The name of the kernel it runs on, as simdjson names its implementations ("haswell").
  const char* kernel() const;
  /// The bytes a caller's buffer needs after its last line to let it be parsed in place.
  static std::size_t padding();

 private:
  struct Impl;
  [[nodiscard]] std::expected<Json, std::string> parse_shaped(std::string_view line, const Shape& shape,
                                                              std::size_t readable);
  std::unique_ptr<Impl> impl_;
};

}  // namespace hk::sessions
