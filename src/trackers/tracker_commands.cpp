/*
 * Binds each tracker command's name to a body that takes its arguments out of Args, calls the
 * function that does the work and turns the outcome into a CommandResult. A failure goes back as
 * the called function's error text. Successes leave in different shapes: a TrackersView through
 * its own answer(), a record through write_record, and other results through an answer overload.
 * The Rules and Patterns readers let those two arguments be checked as records, and the bodies
 * that use them parse them once more.
 */
#include "trackers/tracker_commands.h"

#include "core/commands.h"
#include "trackers/accounts.h"
#include "trackers/settings_commands.h"
#include "trackers/ticket_commands.h"
#include "trackers/attachments.h"
#include "trackers/ticket_brief.h"
#include "trackers/ticket_detail.h"
#include "trackers/ticket_list.h"
#include "trackers/ticket_sync.h"
#include "core/json_record.h"

namespace hk::trackers {
namespace {

using hk::answer;

// The trackers' view goes out as the text it keeps ready, never rebuilt as a tree.
CommandResult answer(std::expected<TrackersView, std::string> result) {
  // The using-declaration above matters: without it this overload would hide hk::answer from
  // unqualified calls here. Overload resolution sends results that hold a TrackersView to this
  // one.
  if (!result) return std::unexpected(std::move(result.error()));
  return result->answer();
}

// The reader registered under name gives the error text when a value does not parse as T, and
// nothing when it does. The parsed T is thrown away, so this is a check only.
template <class T>
void set_reader(std::string_view name) {
  set_record_reader(name, [](const Json& v) -> std::optional<std::string> {
    if (auto read = read_record<T>(v); !read) return read.error();
    return std::nullopt;
  });
}

}  // namespace

void register_tracker_commands() {
  set_reader<Rules>("Rules");
  set_reader<Patterns>("Patterns");
  set_command_body("get_trackers", [](const Args&) -> CommandResult { return get_trackers().answer(); });
  // The commands below save the store; they run on the blocking pool.
  set_command_body("tracker_set_folder", [](const Args& a) {
    return answer(tracker_set_folder(a.text("folder"), a.opt_text("account"), a.opt_text("project")));
  });
  // The return type is spelled out because the body returns a std::unexpected on one path and a
  // result on another, which a lambda cannot deduce.
  set_command_body("tracker_set_rules", [](const Args& a) -> CommandResult {
    auto rules = read_record<Rules>(a.record("rules"));
    // Must come before *rules, since dereferencing an expected that holds an error is undefined.
    if (!rules) return std::unexpected(rules.error());
    return tracker_set_rules(*rules).answer();
  });
  set_command_body("tracker_set_patterns", [](const Args& a) -> CommandResult {
    auto patterns = read_record<Patterns>(a.record("patterns"));
    if (!patterns) return std::unexpected(patterns.error());
    return tracker_set_patterns(*patterns).answer();
  });
  set_command_body("tracker_unlink", [](const Args& a) -> CommandResult { return tracker_unlink(a.text("owner")).answer(); });
  set_command_body("tracker_noted", [](const Args& a) -> CommandResult {
    return tracker_noted(a.text("owner"), a.text("comment"), a.text("who")).answer();
  });
  set_command_body("tracker_connect", [](const Args& a) {
    return answer(tracker_connect(a.text("kind"), a.text("site"), a.text("email"), a.text("token")));
  });
  set_command_body("tracker_test", [](const Args& a) { return answer(tracker_test(a.text("account"))); });
  set_command_body("tracker_disconnect", [](const Args& a) { return answer(tracker_disconnect(a.text("account"))); });
  set_command_body("tracker_projects", [](const Args& a) { return answer(tracker_projects(a.text("account"))); });
  set_command_body("tracker_move",
                   [](const Args& a) { return answer(tracker_move(a.text("account"), a.text("key"), a.text("to"))); });
  set_command_body("tracker_link", [](const Args& a) {
    return answer(tracker_link(a.text("owner"), a.text("account"), a.text("key"), a.flag("auto"),
                               a.opt_text("project")));
  });
  set_command_body("tracker_tickets", [](const Args& a) -> CommandResult {
    // Both mine and sprint are flags, so swapping them would still compile; the order must follow
    // tracker_tickets.
    auto list = tracker_tickets(a.text("folder"), a.flag("mine"), a.flag("sprint"));
    if (!list) return std::unexpected(list.error());
    return write_record(*list);
  });
  set_command_body("tracker_attachment",
                   [](const Args& a) { return answer(tracker_attachment(a.text("account"), a.text("url"), a.flag("keep"))); });
  set_command_body("tracker_brief", [](const Args& a) -> CommandResult {
    auto brief = tracker_brief(a.text("account"), a.text("key"), a.flag("again"));
    if (!brief) return std::unexpected(brief.error());
    return write_record(*brief);
  });
  set_command_body("tracker_ticket", [](const Args& a) -> CommandResult {
    // The command tracker_ticket is served by open_ticket, not by a function of its own name.
    auto ticket = open_ticket(a.text("account"), a.text("key"));
    if (!ticket) return std::unexpected(ticket.error());
    return write_record(*ticket);
  });
  set_command_body("tracker_comment", [](const Args& a) {
    return answer(tracker_comment(a.text("account"), a.text("key"), a.text("text"), a.opt_text("owner"),
                                  a.opt_text("what")));
  });
  set_command_body("tracker_committed", [](const Args& a) -> CommandResult {
    return write_record(sync_commit(a.text("owner"), a.text("hash"), a.text("message"), a.flag("mv"),
                                    a.flag("comment")));
  });
  set_command_body("tracker_retry", [](const Args& a) -> CommandResult {
    if (auto done = tracker_retry(a.u64("id")); !done) return std::unexpected(done.error());
    // Success carries no data, so the command answers with a JSON null.
    return Json(nullptr);
  });
  set_command_body("tracker_statuses",
                   [](const Args& a) { return answer(tracker_statuses(a.text("account"), a.text("key"))); });
}

}  // namespace hk::trackers
