// git_commands.h: the command bodies of commit details and the history graph.
#pragma once

namespace hk {

/// Installs the bodies of git_commit and git_tree (both run on the blocking pool).
void register_git_commands();

}  // namespace hk
