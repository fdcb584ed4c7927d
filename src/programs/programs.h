// programs.h: the external-programs subsystem.
//
// Runs outside programs for every other subsystem: git (runner, output parsers), the user's
// login shell (its PATH, probed once), the agents' command-line programs, the terminal and
// code editors, menu-item runs and file previews. Answers the commands for commit details
// (git_commit) and the history graph (git_tree) on the blocking pool, plus the menu-item,
// editor and preview commands. Its only process-wide state is the two caches of the git path
// and the login-shell PATH.
#pragma once

#include "programs/agents.h"
#include "programs/ask_agent.h"
#include "programs/commit_details.h"
#include "programs/editors.h"
#include "programs/git_commands.h"
#include "programs/git_parsers.h"
#include "programs/git_runner.h"
#include "programs/history_graph.h"
#include "programs/known_folders.h"
#include "programs/menu_runs.h"
#include "programs/previews.h"
#include "programs/program_commands.h"
#include "programs/shell_path.h"
#include "programs/task_files.h"
#include "programs/terminal.h"
