// ticket_record.h: one ticket as the interface shows it, and a folder's list of tickets.
//
// Both trackers' answers are read into these records (jira_provider.cpp, ado_provider.cpp),
// so the interface sees one shape whatever the tracker. The JSON keys are the interface's and
// stay as they are; the members say what they hold. The writers give every key in a fixed
// order (json_record.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_record.h"

namespace hk::trackers {

struct TicketImage {
  std::string name, url, mime;
  std::uint64_t size = 0;
};

struct TicketComment {
  std::string id, who, text;
  std::int64_t at = 0;
};

struct Ticket {
  std::string account, kind, key, id, url, type, type_label, title, status, category, priority;
  bool mine = false, sprint = false;
  std::optional<std::string> sprint_name, assignee;
  std::string project;
  std::int64_t updated = 0;
  bool full = false;
  std::string description_label = "Description";  // what the description is: "Repro steps" for some bugs
  std::string description;
  std::vector<std::string> criteria;
  std::vector<TicketImage> images;
  std::vector<TicketComment> comments;
  std::uint32_t pull_requests = 0;  // Jira: 1 when it has any, Azure DevOps: how many are linked
};

/// The tickets of a folder's project, for the ticket picker.
struct TicketList {
  std::vector<Ticket> tickets;
  bool sprints = false;
  std::string project;
};

constexpr auto json_record(std::type_identity<TicketImage>) {
  return record("TicketImage", field("name", &TicketImage::name), field("url", &TicketImage::url),
                field("mime", &TicketImage::mime), field("size", &TicketImage::size));
}

constexpr auto json_record(std::type_identity<TicketComment>) {
  return record("TicketComment", field("id", &TicketComment::id), field("who", &TicketComment::who),
                field("text", &TicketComment::text), field("at", &TicketComment::at));
}

constexpr auto json_record(std::type_identity<Ticket>) {
  return record("Ticket", field("account", &Ticket::account), field("kind", &Ticket::kind), field("key", &Ticket::key),
                field("id", &Ticket::id), field("url", &Ticket::url), field("type", &Ticket::type),
                field("typeLabel", &Ticket::type_label), field("title", &Ticket::title),
                field("status", &Ticket::status), field("cat", &Ticket::category),
                field("priority", &Ticket::priority), field("mine", &Ticket::mine), field("sprint", &Ticket::sprint),
                field("sprintName", &Ticket::sprint_name), field("assignee", &Ticket::assignee),
                field("project", &Ticket::project), field("updated", &Ticket::updated), field("full", &Ticket::full),
                field("descLabel", &Ticket::description_label), field("description", &Ticket::description),
                field("criteria", &Ticket::criteria), field("images", &Ticket::images),
                field("comments", &Ticket::comments), field("prs", &Ticket::pull_requests));
}

constexpr auto json_record(std::type_identity<TicketList>) {
  return record("TicketList", field("tickets", &TicketList::tickets), field("sprints", &TicketList::sprints),
                field("project", &TicketList::project));
}

/// Appends the ticket's compact JSON, keys in their fixed order.
void write_ticket(const Ticket& ticket, std::string& out);

}  // namespace hk::trackers
