// kit.h: the project overview and the agent kit.
//
// The agent kit is every skill, slash command and rule file that shapes how Claude Code and
// Codex work in a folder (kit_scan.h lists them; kit_files.h opens, saves and creates them,
// never overwriting a change made on disk). The overview is a short guide to a project with
// a setup checklist and skill ideas, written by an agent and kept in overviews.json
// (overview_store.h); overview_runs.h runs the analyses, the checklist checks and the
// background queue of folders that still need a first analysis.
//
// Commands: list_skills, read_kit_file, write_kit_file, stat_kit_file, reveal_kit_file,
// new_skill, new_rule, get_overview, drop_idea, make_overview, check_setup, ensure_overviews.
#pragma once

namespace hk {

/// Hands the kit's and the overview's command bodies to the dispatcher.
void register_kit_commands();

}  // namespace hk
