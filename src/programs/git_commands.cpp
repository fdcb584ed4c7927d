#include "programs/git_commands.h"

#include "core/commands.h"
#include "programs/commit_details.h"
#include "programs/history_graph.h"

namespace hk {

void register_git_commands() {
  // Both commands are asynchronous: the dispatcher runs these bodies on the blocking pool.
  set_command_body("git_commit", [](const Args& a) -> CommandResult {
    auto details = git_commit_blocking(a.text("cwd"), a.text("hash"));
    if (!details) return std::unexpected(details.error());
    return commit_details_json(*details);
  });
  set_command_body("git_tree", [](const Args& a) -> CommandResult {
    auto tree = git_tree_blocking(a.text("cwd"), a.flag("all"));
    if (!tree) return std::unexpected(tree.error());
    return git_tree_json(*tree);
  });
}

}  // namespace hk
