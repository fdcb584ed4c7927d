// ticket_brief.h: a short brief of a ticket written by an agent before work starts on it.
//
// The ticket's text goes to Claude Code (or Codex when Claude Code is not installed) with
// fixed instructions; the JSON answer is read strictly, cleaned, cut to size and kept in the
// store under the ticket's history key. A kept brief is answered again without the agent
// unless a new one is asked for. Blocking (network and the agent); runs on the blocking pool.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_record.h"
#include "trackers/ticket_detail.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {

/// The agent's answer as read.
struct BriefReply {
  std::string summary;
  std::vector<std::string> todo, test;
};

constexpr auto json_record(std::type_identity<BriefReply>) {
  return record("BriefReply", field("summary", &BriefReply::summary), field("todo", &BriefReply::todo),
                field("test", &BriefReply::test));
}

/// The fixed instructions the agent gets before the ticket.
extern const std::string_view kBriefInstructions;

/// The instructions followed by the ticket's text, each part cut to its limit.
std::string brief_prompt(const Ticket& ticket);
/// Reads one JSON object of the reply's shape; fails with the reader's text.
[[nodiscard]] std::expected<BriefReply, std::string> read_brief_reply(std::string_view json);
/// White space collapsed, leading list marks and one short number removed.
std::string clean_brief_text(std::string_view text);
/// The first n entries that are not empty once cleaned, each cut to 240 characters.
std::vector<std::string> clean_brief_list(const std::vector<std::string>& list, std::size_t n);
/// Asks Claude Code, or Codex when Claude Code was not found; the reply and the program's name.
[[nodiscard]] std::expected<std::pair<std::string, std::string>, std::string> tracker_brief_blocking(
    const std::string& prompt, const std::filesystem::path& home);
/// The kept brief of the ticket, or a new one when there is none or again is set.
[[nodiscard]] std::expected<Brief, std::string> tracker_brief(const std::string& account_id, const std::string& key,
                                                              bool again);

}  // namespace hk::trackers
