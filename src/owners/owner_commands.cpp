#include "core/commands.h"
#include "core/paths.h"
#include "owners/commit_lines.h"
#include "owners/draft_message.h"
#include "owners/line_attribution.h"
#include "owners/owners.h"
#include "programs/git_runner.h"

namespace hk::owners {

namespace {

// The unclaimed lines' key travels as null, or as the empty text it has in a file's `shared`.
std::optional<std::string> owner_argument(const Args& a) {
  auto owner = a.opt_text("owner");
  if (owner && owner->empty()) return std::nullopt;
  return owner;
}

}  // namespace

void register_owner_commands() {
  // All three are asynchronous: the dispatcher runs these bodies on the blocking pool.
  set_command_body("pending_lines", [](const Args& a) -> CommandResult {
    auto root = repo_root(a.text("cwd"));
    if (!root) return std::unexpected(root.error());
    auto lines = lines_by_owner(*root, sessions_edits_for_repo(*root));
    if (!lines) return std::unexpected(lines.error());
    return write_record(lines->view);
  });
  set_command_body("commit_lines", [](const Args& a) -> CommandResult {
    auto done = commit_lines(a.text("cwd"), owner_argument(a), a.texts("files"), a.text("message"), a.text("seen"));
    if (!done) return std::unexpected(done.error());
    return write_record(*done);
  });
  set_command_body("draft_lines_message", [](const Args& a) -> CommandResult {
    auto home = home_dir();
    if (!home) return std::unexpected(std::string("Your home folder could not be found."));
    auto message = draft_lines_message(a.text("agent"), a.text("cwd"), owner_argument(a), a.texts("files"),
                                       a.texts("asks"), a.text("summary"), *home);
    if (!message) return std::unexpected(message.error());
    return Json(std::move(*message));
  });
}

}  // namespace hk::owners
