/*
 * Builds the whole set of hooks first and hands it over in one call. Three hooks point straight at
 * tracker functions; linking needs a lambda, because the ticket's fields must be copied into
 * another type.
 */
#include "shell/tracker_wiring.h"

#include "core/time.h"
#include "tasks/task_create.h"
#include "tasks/tracker_hooks.h"
#include "trackers/store_changes.h"
#include "trackers/ticket_hooks.h"

namespace hk {

void install_tracker_hooks() {
  TrackerHooks hooks;
  hooks.link_picked = [](const std::string& task_id, const TicketRef& ticket) {
    trackers::Link link;
    link.account = ticket.account;
    link.key = ticket.key;
    link.url = ticket.url;
    link.title = ticket.title;
    link.status = ticket.status;
    link.cat = ticket.cat;
    link.type = ticket.type;
    link.type_label = ticket.type_label;
    // The link's time is when the hook runs, not one taken from the ticket.
    link.at = now_ms();
    trackers::link_picked_ticket(task_id, std::move(link));
  };
  hooks.unlink = trackers::drop_link;
  hooks.plan_approved = trackers::post_plan_on_approval;
  hooks.run_started = trackers::move_ticket_on_run_start;
  set_tracker_hooks(std::move(hooks));
}

}  // namespace hk
