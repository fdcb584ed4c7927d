/*
 * Has each subsystem install its command bodies, then compares the installed names with the
 * command table. Names the table lacks are logged, and a build with HARBORKIT_TEST_HOOKS also
 * prints them and aborts.
 */
#include "shell/command_bodies.h"

#include <cstdio>
#include <cstdlib>

#include "core/commands.h"
#include "core/log.h"
#include "shell/command_table.h"

#include "config/config.h"
#include "gitops/agent_commands.h"
#include "gitops/gitops.h"
#include "kit/kit.h"
#include "meters/usage_commands.h"
#include "owners/owners.h"
#include "programs/git_commands.h"
#include "programs/program_commands.h"
#include "sessions/session_commands.h"
#include "shell/save_notices.h"
#include "shell/setup.h"
#include "shell/windows.h"
#include "tasks/task_commands.h"
#include "trackers/tracker_commands.h"

namespace hk {

void register_command_bodies() {
  register_window_commands();
  register_save_commands();
  register_config_commands();
  register_git_commands();
  gitops::register_gitops_commands();
  owners::register_owner_commands();
  gitops::register_agent_git_commands();
  register_program_commands();
  register_session_commands();
  register_task_commands();
  trackers::register_tracker_commands();
  register_kit_commands();
  meters::register_meter_commands();
  meters::register_update_commands(update_deps);
  // Must stay after the last registration, since only bodies installed by now are compared.
  auto unknown = bodies_outside_the_table();
  if (unknown.empty()) return;
  std::string names;
  // The separator goes before each name but the first, so "a" and "b" give "a, b".
  for (const auto& name : unknown) names += (names.empty() ? "" : ", ") + name;
  log_line("command bodies that the command table does not list: " + names);
#if defined(HARBORKIT_TEST_HOOKS)
  std::fprintf(stderr, "command bodies that the command table does not list: %s\n", names.c_str());
  std::abort();
#endif
}

// Looks from bodies to table only. A listed command without a body is met at call time, when
// run_body answers that it is not built yet.
std::vector<std::string> bodies_outside_the_table() {
  std::vector<std::string> unknown;
  for (const auto& name : command_body_names()) {
    if (!find_command(name)) unknown.push_back(name);
  }
  return unknown;
}

}  // namespace hk
