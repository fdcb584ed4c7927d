// trackers.h: the issue-tracker subsystem's front header.
//
// Jira Cloud and Azure DevOps accounts, folder bindings, sync rules, name patterns and the
// ticket links of cards live in the trackers store (TrackersState behind lock_trackers),
// saved whole to trackers.json and links.json by save_trackers, which also sends
// "trackers://changed"; every change from outside the store goes through its door
// (store_changes.h). Set-up fills the store once with restore_trackers_store. Each tracker is
// one provider behind tracker_provider.h (jira_provider.h, ado_provider.h). Each account's
// token lives in the keyring (tracker_keyring.h), read once into the store's token cache;
// every request goes through one shared libcurl client (tracker_http.h) with Basic
// credentials, and failures become the user's sentences (tracker_errors.h).
// Commands: connecting, testing, disconnecting, projects and statuses (accounts.h), the
// settings and link bookkeeping (settings_commands.h), moving a ticket (ticket_commands.h),
// all registered by register_tracker_commands (tracker_commands.h). Tasks reach the trackers
// through the hooks of ticket_hooks.h, which the shell installs.
#pragma once

#include "trackers/accounts.h"
#include "trackers/settings_commands.h"
#include "trackers/ticket_commands.h"
#include "trackers/tracker_commands.h"
#include "trackers/tracker_records.h"
#include "trackers/trackers_restore.h"
#include "trackers/trackers_store.h"
