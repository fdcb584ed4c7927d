// A whole transcript, Claude Code's or Codex's (the first byte chooses), read from a file as
// the watcher reads it. Read at once, and read in two goes with the file cut at a place the
// input chooses (often inside a line, as when an agent is still writing it) and with small
// read chunks, it must give the same session; the session must survive its record round trip.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "session_common.h"

using namespace hk;
using namespace hk::sessions;

namespace {

SessionState read_whole(AgentKind agent, const std::string& path, std::string_view bytes, std::size_t chunk) {
  fuzz::write_file(path, bytes);
  fuzz::SessionContext ctx;
  SessionState state = new_session_state(agent, path);
  state.chat.emplace();
  if (auto read = read_transcript(state, path, bytes.size(), ctx.context, chunk); !read) fuzz::fault(read.error());
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  AgentKind agent = data[0] & 1 ? AgentKind::Codex : AgentKind::Claude;
  std::size_t chunk = 1 + data[1] % 64;
  std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::string path = fuzz::scratch() + "/transcript.jsonl";

  SessionState whole = read_whole(agent, path, bytes, kReadChunk);
  fuzz::expect_state_round_trip(whole);

  // The same file written in two goes, read after each.
  std::size_t cut = bytes.empty() ? 0 : (static_cast<std::size_t>(data[0] >> 1) * 131 + data[1]) % bytes.size();
  fuzz::SessionContext ctx;
  fuzz::write_file(path, bytes.substr(0, cut));
  SessionState parts = new_session_state(agent, path);
  parts.chat.emplace();
  if (auto read = read_transcript(parts, path, cut, ctx.context, chunk); !read) fuzz::fault(read.error());
  std::size_t complete = bytes.substr(0, cut).rfind('\n');
  if (parts.offset != (complete == std::string_view::npos ? 0 : complete + 1)) {
    fuzz::fault("the first read did not stop after the last complete line");
  }
  fuzz::append_file(path, bytes.substr(cut));
  if (auto read = read_transcript(parts, path, bytes.size(), ctx.context, chunk); !read) fuzz::fault(read.error());

  if (parts.offset != whole.offset) fuzz::fault("reading in two goes ends at another offset");
  if (parts.bad_lines != whole.bad_lines) fuzz::fault("reading in two goes counts other bad lines");
  if (fuzz::state_text(parts) != fuzz::state_text(whole)) fuzz::fault("reading in two goes gives another session");
  return 0;
}
