// ticket_text.h: the tracker-neutral readings of a ticket's texts.
//
// Type names become one of three classes, and the
// acceptance criteria are found in a description (a heading or label "Acceptance criteria")
// or read from a field of their own, one item per line. Both trackers' readers use these, so
// a ticket reads the same whichever tracker it came from. All pure; none fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "trackers/ticket_record.h"

namespace hk::trackers {

/// "bug", "story" or "task" from a tracker's type name.
std::string type_class(std::string_view type_name);
/// The text without its acceptance-criteria section, and that section's items.
std::pair<std::string, std::vector<std::string>> split_criteria(std::string_view markdown);
/// At most 30 criteria from the lines of a text (list marks removed, each cut to 300 characters).
std::vector<std::string> parse_criteria_lines(std::string_view text);
/// The comments ordered by time, oldest first; equal times keep their order.
std::vector<TicketComment> oldest_first(std::vector<TicketComment> comments);

}  // namespace hk::trackers
