// agent_commands.h: the git view's agent helpers as commands: git_review,
// git_suggest_message and git_ask, with the reader of the AskTask records git_ask takes.
//
// Each body finds the user's home folder (where the agent programs are looked for) before
// any work starts, then runs on the blocking pool for as long as its agent may take.
#pragma once

namespace hk::gitops {

/// Installs the three bodies and the AskTask reader.
void register_agent_git_commands();

}  // namespace hk::gitops
