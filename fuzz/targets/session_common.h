// session_common.h: what the transcript targets share: a context for the record readers and
// the round trip of a read state through its record writer and reader.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "core/json_record.h"
#include "fuzz_support.h"
#include "sessions/session_json.h"
#include "sessions/session_state.h"
#include "sessions/transcript_reader.h"

namespace hk::fuzz {

/// A context whose log lines are kept rather than written, as a reading pass's are.
struct SessionContext {
  std::set<std::string> seen;
  std::optional<sessions::CodexLimits> limits;
  sessions::ParseLog log;
  sessions::ParseContext context{scratch() + "/home", seen, limits, &log};
};

/// The state's published record and its chat, written as one JSON text.
inline std::string state_text(const sessions::SessionState& state) {
  Json out = write_record(state);
  if (state.chat) out["chat"] = write_record(*state.chat);
  return to_compact(out);
}

/// A state the reader made is written by its record writer, read back by its strict reader
/// and written again to the same text.
inline void expect_state_round_trip(const sessions::SessionState& state) {
  Json written = write_record(state);
  auto back = read_record<sessions::SessionState>(written);
  if (!back) fault("a session the reader made does not read back: " + back.error());
  if (to_compact(write_record(*back)) != to_compact(written)) fault("a session does not read back the same");
  if (state.chat) {
    Json chat = write_record(*state.chat);
    auto items = read_record<std::deque<sessions::ChatItem>>(chat);
    if (!items) fault("a chat the reader made does not read back: " + items.error());
    if (to_compact(write_record(*items)) != to_compact(chat)) fault("a chat does not read back the same");
  }
}

}  // namespace hk::fuzz
