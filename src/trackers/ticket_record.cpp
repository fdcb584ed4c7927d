/*
 * Serializes through the ticket's record description; the caller's string isn't cleared first.
 */
#include "trackers/ticket_record.h"

namespace hk::trackers {

void write_ticket(const Ticket& ticket, std::string& out) { out += to_compact(write_record(ticket)); }

}  // namespace hk::trackers
