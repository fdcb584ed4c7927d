// ticket_detail.h: reading one ticket in full through its account's provider.
//
// fetch_ticket checks the key the way the account's tracker writes it, asks the provider for
// the ticket (description and acceptance criteria as Markdown, the newest comments, the
// pictures) and turns a failure into the user's sentence; it is a read and changes nothing.
// open_ticket is what the commands call: the same read, then the store learns from it (the
// account's error is cleared, or a refused token recorded, and stored links of the ticket
// take its title and status). Blocking; run on the blocking pool.
#pragma once

#include <expected>
#include <string>

#include "trackers/ticket_record.h"
#include "trackers/ticket_text.h"

namespace hk::trackers {

/// The ticket in full, or the user's sentence; writes nothing.
[[nodiscard]] std::expected<Ticket, std::string> fetch_ticket(const std::string& account_id, const std::string& key);
/// fetch_ticket, then the store's bookkeeping of what the read showed (saves on a change).
[[nodiscard]] std::expected<Ticket, std::string> open_ticket(const std::string& account_id, const std::string& key);

}  // namespace hk::trackers
