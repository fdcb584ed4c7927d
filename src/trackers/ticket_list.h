// ticket_list.h: the open tickets of the project a folder is bound to, for the ticket picker.
//
// One search per call through the account's provider (at most 100 tickets), each hit in its
// list form with whether it has pull requests. Nothing is cached; a successful listing clears
// the account's error and brings stored links up to date. Blocking; runs on the blocking pool.
#pragma once

#include <expected>
#include <string>

#include "trackers/ticket_record.h"

namespace hk::trackers {

/// The open tickets of the folder's project, or the user's sentence.
[[nodiscard]] std::expected<TicketList, std::string> tracker_tickets(std::string folder, bool mine, bool sprint);

}  // namespace hk::trackers
