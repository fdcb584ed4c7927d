// trackers.h: the issue-tracker subsystem's front header.
//
// Jira Cloud and Azure DevOps accounts, folder bindings, sync rules, name patterns and the
// ticket links of cards live in the trackers store (TrackersState behind lock_trackers),
// saved whole to trackers.json and links.json by save_trackers, which also sends
// "trackers://changed". Set-up fills the store once with restore_trackers_store.
#pragma once

#include "trackers/tracker_records.h"
#include "trackers/trackers_restore.h"
#include "trackers/trackers_store.h"
