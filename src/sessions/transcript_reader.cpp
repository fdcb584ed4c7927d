#include "sessions/transcript_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/files.h"
#include "core/huge_pages.h"
#include "core/log.h"
#include "core/text.h"
#include "sessions/claude_records.h"
#include "sessions/codex_records.h"

namespace hk::sessions {

namespace {

bool is_blank(std::string_view line) {
  for (char c : line) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

// One parser per thread: the watcher and the chat each read on their own thread.
LineParser& thread_parser() {
  thread_local LineParser parser;
  return parser;
}

// readable: how many bytes from the line's start lie in the caller's buffer (0 when unknown).
void parse_line(SessionState& state, std::string_view line, ParseContext& context, std::size_t readable = 0) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (is_blank(line)) return;
  auto record = thread_parser().parse(line, state.agent, readable);
  if (!record) {
    if (state.bad_lines++ == 0) {
      log_read(context, "sessions: a line in " + state.file_name + " is not JSON (" + std::to_string(line.size()) +
               " bytes, " + record.error() + "), skipped");
    }
    return;
  }
  if (state.agent == AgentKind::Codex) parse_codex_line(state, *record, context);
  else parse_claude_line(state, *record, context);
}

void apply_fallback_title(SessionState& state) {
  if (state.title.empty() && !state.fallback_title.empty()) state.title = state.fallback_title;
}

// A transcript opened through the one regular-file check: a FIFO or a link to a device under
// the agents' folders is refused instead of freezing the watcher.
class File {
 public:
  explicit File(const std::string& path) {
    auto opened = open_regular_file(path);
    if (opened) fd_ = std::move(*opened);
    else error_ = std::move(opened.error().text);
  }
  bool ok() const { return fd_.get() >= 0; }
  const std::string& error() const { return error_; }
  // Reads up to n bytes at a position; fewer at the end of the file.
  std::expected<std::size_t, std::string> read_at(char* out, std::size_t n, std::uint64_t at) const {
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd_.get(), out + got, n - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return std::unexpected(errno_text(errno));
      if (r == 0) break;
      got += static_cast<std::size_t>(r);
    }
    return got;
  }

 private:
  UniqueFd fd_;
  std::string error_;
};

// The read buffer of this thread. It grows to hold the longest line met, and is given back
// after a read that needed more than kKeptReadBuffer, so one huge line does not pin its
// memory for the rest of the run. It lies in huge pages, which the first touches of a fresh
// buffer fault in 2 MB at a time.
thread_local HugeBlock t_buffer;
thread_local int t_holds = 0;

void shrink_read_buffer() {
  if (t_buffer.size() > (t_holds > 0 ? kHeldReadBuffer : kKeptReadBuffer)) t_buffer = HugeBlock();
}

struct ShrinkAfterRead {
  ~ShrinkAfterRead() { shrink_read_buffer(); }
};

// Reads and parses the head and the tail of a large transcript met for the first time.
std::expected<void, std::string> read_head_and_tail(SessionState& state, const File& file, std::uint64_t size,
                                                    ParseContext& context) {
  HugeBlock buffer(kTailBytes);
  auto head = file.read_at(buffer.data(), kHeadBytes, 0);
  if (!head) return std::unexpected(head.error());
  std::string_view piece(buffer.data(), *head);
  if (std::size_t last = piece.rfind('\n'); last != std::string_view::npos) {
    parse_transcript_lines(state, piece.substr(0, last + 1), context);
  }
  const std::uint64_t tail_start = size - kTailBytes;
  auto tail = file.read_at(buffer.data(), kTailBytes, tail_start);
  if (!tail) return std::unexpected(tail.error());
  piece = std::string_view(buffer.data(), *tail);
  std::size_t first = piece.find('\n');
  std::size_t last = piece.rfind('\n');
  if (first != std::string_view::npos && last > first) {
    parse_transcript_lines(state, piece.substr(first + 1, last - first), context);
  }
  state.offset = tail_start + (last == std::string_view::npos ? 0 : last + 1);
  state.partial = true;
  log_read(context, "sessions: " + state.file_name + " is " + std::to_string(size / 1'048'576) +
                        " MB, read its first 0.5 MB and last 12 MB");
  return {};
}

}  // namespace

SessionState new_session_state(AgentKind agent, std::string_view path) {
  SessionState state;
  std::string_view name = path;
  if (std::size_t slash = path.rfind('/'); slash != std::string_view::npos) name = path.substr(slash + 1);
  state.file_name = utf8_lossy(name);
  std::string_view stem = name;
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) stem = name.substr(0, dot);
  state.id = std::string(agent_name(agent)) + ":" + utf8_lossy(stem);
  state.path = utf8_lossy(path);
  state.agent = agent;
  return state;
}

std::expected<void, std::string> read_transcript(SessionState& state, const std::string& path, std::uint64_t size,
                                                 ParseContext& context, std::size_t chunk) {
  if (size < state.offset) {
    bool had_chat = state.chat.has_value();
    state = new_session_state(state.agent, path);
    if (had_chat) state.chat.emplace();
  }
  File file(path);
  if (!file.ok()) return std::unexpected(file.error());
  if (state.offset == 0 && size > kLargeTranscript) return read_head_and_tail(state, file, size, context);

  // Read chunk by chunk; complete lines are parsed at once and only an unfinished line is
  // carried over, so the buffer holds at most the longest line and one chunk.
  // The buffer is kept per thread and never zero-filled, and leaves room for the parser's
  // padding after the data, so lines are parsed where they were read. It holds a few chunks,
  // and the unfinished line is moved to its front only when the next chunk would not fit
  // behind it, so most reads append and no byte is copied twice.
  ShrinkAfterRead shrink;
  HugeBlock& buffer = t_buffer;
  std::size_t begin = 0;   // the first byte not parsed yet
  std::size_t filled = 0;  // the bytes read into the buffer
  std::uint64_t position = state.offset;
  if (chunk == 0) chunk = kReadChunk;
  for (;;) {
    if (buffer.size() < filled + chunk + LineParser::padding() && begin > 0) {
      std::memmove(buffer.data(), buffer.data() + begin, filled - begin);
      filled -= begin;
      begin = 0;
    }
    const std::size_t need = filled + chunk + LineParser::padding();
    if (buffer.size() < need) {
      HugeBlock bigger(std::max({need, buffer.size() * 2, std::min(kKeptReadBuffer, 4 * need)}));
      if (filled > 0) std::memcpy(bigger.data(), buffer.data(), filled);
      buffer = std::move(bigger);
    }
    auto got = file.read_at(buffer.data() + filled, chunk, position);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    position += *got;
    std::size_t scan_from = filled;
    filled += *got;
    std::string_view bytes(buffer.data(), filled);
    // Only the new bytes can hold a newline: everything before them is one unfinished line.
    // (memrchr scans a chunk of a line of megabytes many bytes at a time; rfind goes one by one.)
    const void* newline = ::memrchr(bytes.data() + scan_from, '\n', filled - scan_from);
    if (!newline) continue;
    const std::size_t last = static_cast<std::size_t>(static_cast<const char*>(newline) - bytes.data());
    std::size_t start = begin;
    while (start <= last) {
      std::size_t end = bytes.find('\n', start);
      parse_line(state, bytes.substr(start, end - start), context, buffer.size() - start);
      start = end + 1;
    }
    state.offset += last + 1 - begin;
    begin = last + 1;
  }
  apply_fallback_title(state);
  return {};
}

std::size_t read_buffer_bytes() { return t_buffer.size(); }

HoldReadBuffer::HoldReadBuffer() { ++t_holds; }

HoldReadBuffer::~HoldReadBuffer() {
  --t_holds;
  shrink_read_buffer();
}

void parse_transcript_lines(SessionState& state, std::string_view bytes, ParseContext& context) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    parse_line(state, bytes.substr(start, end - start), context);
    start = end + 1;
  }
  apply_fallback_title(state);
}

void log_unknown(ParseContext& context, const std::string& kind, const Json& record, std::string_view file_name) {
  if (!context.seen_unknown.insert(kind).second) return;
  std::string keys;
  if (record.is_object()) {
    std::size_t n = 0;
    for (const auto& [key, value] : record.items()) {
      if (n++ == 12) break;
      if (!keys.empty()) keys += ", ";
      keys += key;
    }
  }
  std::string line = "sessions: unknown " + kind + " in " + std::string(file_name) + " (keys: " + keys + "), skipped";
  if (context.held_log) {
    context.held_log->lines.push_back(ParseLog::Line{kind, std::move(line)});
    return;
  }
  log_line(std::move(line));
}

void log_read(ParseContext& context, std::string line) {
  if (context.held_log) {
    context.held_log->lines.push_back(ParseLog::Line{{}, std::move(line)});
    return;
  }
  log_line(std::move(line));
}

std::optional<std::string_view> zuzo_trimmed_line(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty()) return line;
  }
  return std::nullopt;
}

}  // namespace hk::sessions
