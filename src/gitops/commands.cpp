/*
 * Connects the git command names to the functions that do the work. One call installs checks for
 * the Op and Undo records and a body for each command. A body reads its arguments by name, calls a
 * gitops function and turns the result into a CommandResult: an error text passes through
 * unchanged, a value becomes JSON. The bodies capture nothing, so a repository reaches them only
 * through the call's cwd.
 */
#include "core/commands.h"
#include "gitops/branches.h"
#include "gitops/fetch.h"
#include "gitops/file_diff.h"
#include "gitops/gitops.h"
#include "gitops/plan.h"
#include "gitops/resolve.h"
#include "gitops/run_result.h"
#include "gitops/staging.h"
#include "gitops/status.h"
#include "gitops/undo.h"

namespace hk::gitops {

void register_gitops_commands() {
  // A reader answers in the opposite sense to read_record: nullopt means the record is good, a
  // string says why it is not. The parsed Op is dropped, so the bodies below parse it again.
  set_record_reader("Op", [](const Json& v) -> std::optional<std::string> {
    if (auto op = read_record<Op>(v); !op) return op.error();
    return std::nullopt;
  });
  set_record_reader("Undo", [](const Json& v) -> std::optional<std::string> {
    if (auto undo = read_record<Undo>(v); !undo) return undo.error();
    return std::nullopt;
  });
  // All of them are asynchronous: the dispatcher runs these bodies on the blocking pool.
  set_command_body("git_status", [](const Args& a) -> CommandResult {
    auto view = git_status(a.text("cwd"));
    if (!view) return std::unexpected(view.error());
    return write_record(*view);
  });
  set_command_body("git_branches", [](const Args& a) -> CommandResult {
    auto list = list_branches(a.text("cwd"));
    if (!list) return std::unexpected(list.error());
    return write_record(*list);
  });
  set_command_body("git_file_diff", [](const Args& a) -> CommandResult {
    auto diff = git_file_diff(a.text("cwd"), a.text("path"), a.flag("staged"));
    if (!diff) return std::unexpected(diff.error());
    return Json(std::move(*diff));
  });
  set_command_body("git_stage", [](const Args& a) -> CommandResult {
    auto staged = git_stage(a.text("cwd"), a.texts("paths"), a.flag("on"));
    if (!staged) return std::unexpected(staged.error());
    // Success carries no data, so the caller gets JSON null; a failure has already left with its
    // text.
    return Json(nullptr);
  });
  set_command_body("git_commit_staged", [](const Args& a) -> CommandResult {
    // An absent "back" counts as false, while "branch" is handed on as an optional.
    auto result = git_commit_staged(a.text("cwd"), a.text("message"), a.flag("amend"), a.text("expect"),
                                    a.opt_text("branch"), a.opt_flag("back").value_or(false));
    if (!result) return std::unexpected(result.error());
    return write_record(*result);
  });
  set_command_body("git_plan", [](const Args& a) -> CommandResult {
    auto op = read_record<Op>(a.record("op"));
    if (!op) return std::unexpected(op.error());
    auto plan = plan_git_op(a.text("cwd"), *op);
    if (!plan) return std::unexpected(plan.error());
    return write_record(*plan);
  });
  set_command_body("git_run", [](const Args& a) -> CommandResult {
    // The operation is read from this call's own arguments; nothing is kept here from an earlier
    // git_plan.
    auto op = read_record<Op>(a.record("op"));
    if (!op) return std::unexpected(op.error());
    auto result = git_run(a.text("cwd"), *op);
    if (!result) return std::unexpected(result.error());
    return write_record(*result);
  });
  set_command_body("git_resolve", [](const Args& a) -> CommandResult {
    auto result = git_resolve(a.text("cwd"), a.text("action"));
    if (!result) return std::unexpected(result.error());
    return write_record(*result);
  });
  set_command_body("git_undo", [](const Args& a) -> CommandResult {
    // The undo record comes back from the caller, and one that does not parse ends the call before
    // git_undo runs.
    auto undo = read_record<Undo>(a.record("undo"));
    if (!undo) return std::unexpected(undo.error());
    auto text = git_undo(a.text("cwd"), *undo);
    if (!text) return std::unexpected(text.error());
    return Json(std::move(*text));
  });
  set_command_body("git_fetch", [](const Args& a) -> CommandResult {
    auto text = git_fetch(a.text("cwd"));
    if (!text) return std::unexpected(text.error());
    return Json(std::move(*text));
  });
}

}  // namespace hk::gitops
