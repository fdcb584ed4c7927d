// One Codex rollout line: parsed as the transcript reader parses it (only the used
// members kept) and read into a session, whose state must survive its record round trip.
// A line that the project's full JSON reader accepts must not be a bad line here.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "core/text.h"
#include "sessions/codex_records.h"
#include "sessions/record_lines.h"
#include "session_common.h"

using namespace hk;
using namespace hk::sessions;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  static LineParser parser;
  auto record = parser.parse(line, AgentKind::Codex);
  if (!record && line.find('\n') == std::string_view::npos && is_valid_utf8(line) && parse_json(line)) {
    fuzz::fault("a JSON line is a bad transcript line: " + record.error());
  }
  fuzz::SessionContext ctx;
  SessionState state = new_session_state(AgentKind::Codex, fuzz::scratch() + "/session.jsonl");
  state.chat.emplace();
  if (record) {
    parse_codex_line(state, *record, ctx.context);
    // A record read twice is no fault either.
    parse_codex_line(state, *record, ctx.context);
  }
  fuzz::expect_state_round_trip(state);
  (void)parser.parse_run_output(line);
  return 0;
}
