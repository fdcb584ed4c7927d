#include "shell/command_bodies.h"

#include "config/config.h"
#include "gitops/agent_commands.h"
#include "gitops/gitops.h"
#include "meters/usage_commands.h"
#include "owners/owners.h"
#include "programs/git_commands.h"
#include "programs/program_commands.h"
#include "sessions/session_commands.h"
#include "shell/setup.h"
#include "shell/windows.h"
#include "tasks/task_commands.h"

namespace hk {

void register_command_bodies() {
  register_window_commands();
  register_config_commands();
  register_git_commands();
  gitops::register_gitops_commands();
  owners::register_owner_commands();
  gitops::register_agent_git_commands();
  register_program_commands();
  register_session_commands();
  register_task_commands();
  register_meter_commands();
  register_update_commands(update_deps);
}

}  // namespace hk
