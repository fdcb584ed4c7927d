#include "sessions/codex_records.h"

namespace hk::sessions {

void parse_codex_line(SessionState&, const Json&, ParseContext&) {}

}  // namespace hk::sessions
