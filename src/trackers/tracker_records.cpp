/*
 * Reads and writes the two tracker files by way of the json_record declarations in the header, so
 * a field added there is handled here without a change.
 */
#include "trackers/tracker_records.h"

#include "core/json_record_fast.h"

namespace hk::trackers {

// The values come from the member initializers of Patterns.
Patterns default_patterns() { return Patterns{}; }

std::expected<TrackersFile, std::string> parse_trackers_file(std::string_view text, std::size_t readable) {
  return parse_record_fast<TrackersFile>(text, readable);
}

std::expected<Links, std::string> parse_links_file(std::string_view text, std::size_t readable) {
  return parse_record_fast<Links>(text, readable);
}

Json trackers_file_json(const TrackersFile& file) { return write_record(file); }

Json links_file_json(const Links& links) { return write_record(links); }

Json link_json(const Link& link) { return write_record(link); }

}  // namespace hk::trackers
