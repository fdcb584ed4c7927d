/*
 * Holds the command contract as constant data: one ArgSpec array per command that takes arguments,
 * and a table tying each name to its array, its thread choice and its lane. The dispatcher looks a
 * call up with find_command, checks its arguments against the array in order, and then runs the
 * body on the main thread or sends it to the lane. Rows only point at their arrays, so both live
 * at namespace scope for the whole run. A key written here must match what the interface sends and
 * what the body reads.
 */
#include "shell/command_table.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "tasks/task_actions.h"

namespace hk {
namespace {

// Caps on the free texts of the tracker commands that the trackers store keeps (the other
// capped texts are declared beside their records and bodies: tasks/task_create.h,
// tasks/task_actions.h, config/records.h, tasks/notes.h). A folder is a path; a project key,
// a comment's id and a person's name are short names; a history line is one sentence.
constexpr TextLimit kTrackerFolderLimit = kib_limit("folder", 4);
// A cap acts only where an ArgSpec names it. check_args tests it after the value's kind, so an
// over-long text is refused before the body sees it.
constexpr TextLimit kTrackerProjectLimit = char_limit("project key", 200);
constexpr TextLimit kTrackerCommentIdLimit = char_limit("comment id", 200);
constexpr TextLimit kTrackerPersonLimit = char_limit("name", 200);
// Used for an optional argument; a null or missing history line is skipped before the cap is
// looked at.
constexpr TextLimit kTrackerHistoryLimit = char_limit("history line", 1000);

// Number takes any JSON number, so a fractional height passes, unlike with the integer kinds.
constexpr ArgSpec k_fit_launcher[] = {{"height", ArgKind::Number}};
// U32 keeps the count within 0 to 4294967295; a negative count never reaches the body.
constexpr ArgSpec k_set_tray_badge[] = {{"count", ArgKind::U32}};
constexpr ArgSpec k_desktop_notify[] = {{"title", ArgKind::Text}, {"body", ArgKind::Text}};
constexpr ArgSpec k_set_autostart[] = {{"on", ArgKind::Bool}};
// The item goes to the reader registered as "TrayItem"; with none registered, any object passes.
// The parent must be present, but an empty array passes because there is no element to fail, so
// the body has to handle an empty path.
constexpr ArgSpec k_add_tray_item[] = {{"item", ArgKind::Record, "TrayItem"}, {"parent", ArgKind::IndexPath}, {"folder", ArgKind::OptText}};
// A null alias and a missing one both pass the check, while the path is required.
constexpr ArgSpec k_set_item_alias[] = {{"path", ArgKind::IndexPath}, {"alias", ArgKind::OptText}};
constexpr ArgSpec k_set_editor[] = {{"id", ArgKind::Text}};
constexpr ArgSpec k_copy_text[] = {{"text", ArgKind::Text}};
constexpr ArgSpec k_set_stats[] = {{"on", ArgKind::Bool}};
constexpr ArgSpec k_set_shortcut[] = {{"which", ArgKind::Text}, {"shortcut", ArgKind::Text}};
constexpr ArgSpec k_run_tray_item[] = {{"path", ArgKind::IndexPath}};
constexpr ArgSpec k_run_once[] = {{"item", ArgKind::Record, "TrayItem"}};
constexpr ArgSpec k_reveal_file[] = {{"cwd", ArgKind::Text}, {"path", ArgKind::Text}};
constexpr ArgSpec k_file_preview[] = {{"cwd", ArgKind::Text}, {"path", ArgKind::Text}};
constexpr ArgSpec k_git_commit[] = {{"cwd", ArgKind::Text}, {"hash", ArgKind::Text}};
constexpr ArgSpec k_git_tree[] = {{"cwd", ArgKind::Text}, {"all", ArgKind::Bool}};
// Optional, so a call that leaves it out is accepted and the body must cope without a value.
constexpr ArgSpec k_agents_found[] = {{"fresh", ArgKind::OptBool}};
constexpr ArgSpec k_install_agent[] = {{"agent", ArgKind::Text}};
constexpr ArgSpec k_session_chat[] = {{"path", ArgKind::Text}};
// Only the kinds are checked here: an unknown target is still a valid Text, so telling the allowed
// values apart is left to the body.
constexpr ArgSpec k_open_session[] = {{"cwd", ArgKind::Text}, {"agent", ArgKind::Text}, {"session", ArgKind::OptText}, {"target", ArgKind::Text}, {"file", ArgKind::OptText}};
constexpr ArgSpec k_reveal_session_path[] = {{"path", ArgKind::Text}};
// Texts is not a nullable kind, so the key cannot be left out; a choice of nothing is sent as an
// empty array.
constexpr ArgSpec k_set_hidden_sessions[] = {{"keys", ArgKind::Texts}};
// The record names are lookup keys for record_reader, so they must be spelled exactly as the
// readers are registered. A missing or null extra skips its reader.
constexpr ArgSpec k_create_task[] = {{"task", ArgKind::Record, "NewTask"}, {"extra", ArgKind::OptRecord, "Extra"}};
constexpr ArgSpec k_task_action[] = {{"id", ArgKind::Text}, {"action", ArgKind::Text}};
// ArgSpec is filled by position: key, kind, record, limit. The empty braces stand for the unused
// record name, so that the cap lands in the limit member.
constexpr ArgSpec k_message_task[] = {{"id", ArgKind::Text}, {"text", ArgKind::Text, {}, kTaskMessageLimit}};
// Arguments are checked in this order and the first fault is the answer, so when title and text
// are both over their caps the caller hears about the title.
constexpr ArgSpec k_continue_session[] = {{"agent", ArgKind::Text}, {"cwd", ArgKind::Text}, {"session", ArgKind::Text}, {"title", ArgKind::Text, {}, kSessionTitleLimit}, {"text", ArgKind::Text, {}, kTaskMessageLimit}};
// Both are optional, so a call may send one setting and leave the other out.
constexpr ArgSpec k_set_task_settings[] = {{"auto", ArgKind::OptBool}, {"claudeMode", ArgKind::OptText}};
// The parent may be null, but deps must be sent each time, as an empty array when there are none.
constexpr ArgSpec k_set_task_parent[] = {{"id", ArgKind::Text}, {"parent", ArgKind::OptText}, {"deps", ArgKind::Texts}};
constexpr ArgSpec k_add_note[] = {{"owner", ArgKind::Text}, {"kind", ArgKind::Text}, {"md", ArgKind::Text}};
constexpr ArgSpec k_update_note[] = {{"id", ArgKind::Text}, {"md", ArgKind::Text}};
constexpr ArgSpec k_delete_note[] = {{"id", ArgKind::Text}};
constexpr ArgSpec k_move_note[] = {{"id", ArgKind::Text}, {"owner", ArgKind::Text}, {"copy", ArgKind::Bool}};
constexpr ArgSpec k_set_note_checked[] = {{"ids", ArgKind::Texts}, {"checked", ArgKind::Bool}};
constexpr ArgSpec k_save_note_image[] = {{"data", ArgKind::Text}};
constexpr ArgSpec k_worktree_info[] = {{"id", ArgKind::Text}};
constexpr ArgSpec k_merge_worktree[] = {{"id", ArgKind::Text}};
// Since force is a plain Bool, leaving it out is refused rather than read as false.
constexpr ArgSpec k_delete_worktree[] = {{"id", ArgKind::Text}, {"force", ArgKind::Bool}};
constexpr ArgSpec k_open_file[] = {{"cwd", ArgKind::Text}, {"path", ArgKind::Text}};
constexpr ArgSpec k_git_status[] = {{"cwd", ArgKind::Text}};
constexpr ArgSpec k_git_branches[] = {{"cwd", ArgKind::Text}};
constexpr ArgSpec k_git_file_diff[] = {{"cwd", ArgKind::Text}, {"path", ArgKind::Text}, {"staged", ArgKind::Bool}};
// For commands in the RepoTurn lane, cwd also picks the queue: invoke reads it by this exact key
// and maps it to the repository folder. Under another key the lookup would give an empty string,
// and those calls would all share one queue whatever their repository.
constexpr ArgSpec k_git_stage[] = {{"cwd", ArgKind::Text}, {"paths", ArgKind::Texts}, {"on", ArgKind::Bool}};
// Only branch and back may be left out. The expect text is required, so a caller with nothing to
// state still has to send a string.
constexpr ArgSpec k_git_commit_staged[] = {{"cwd", ArgKind::Text}, {"message", ArgKind::Text}, {"amend", ArgKind::Bool}, {"expect", ArgKind::Text}, {"branch", ArgKind::OptText}, {"back", ArgKind::OptBool}};
constexpr ArgSpec k_git_fetch[] = {{"cwd", ArgKind::Text}};
constexpr ArgSpec k_git_plan[] = {{"cwd", ArgKind::Text}, {"op", ArgKind::Record, "Op"}};
// Takes the same "Op" record as k_git_plan, so one reader checks both. The plan runs in the quick
// lane, while the run waits for its repository's turn.
constexpr ArgSpec k_git_run[] = {{"cwd", ArgKind::Text}, {"op", ArgKind::Record, "Op"}};
constexpr ArgSpec k_git_resolve[] = {{"cwd", ArgKind::Text}, {"action", ArgKind::Text}};
constexpr ArgSpec k_git_undo[] = {{"cwd", ArgKind::Text}, {"undo", ArgKind::Record, "Undo"}};
constexpr ArgSpec k_git_suggest_message[] = {{"cwd", ArgKind::Text}, {"agent", ArgKind::Text}};
constexpr ArgSpec k_git_review[] = {{"cwd", ArgKind::Text}, {"agent", ArgKind::Text}, {"hash", ArgKind::Text}, {"mode", ArgKind::Text}};
// Each element goes through the "AskTask" check and the first bad one refuses the whole call; an
// empty list passes.
constexpr ArgSpec k_git_ask[] = {{"cwd", ArgKind::Text}, {"agent", ArgKind::Text}, {"text", ArgKind::Text}, {"tasks", ArgKind::RecordList, "AskTask"}};
constexpr ArgSpec k_pending_lines[] = {{"cwd", ArgKind::Text}};
constexpr ArgSpec k_draft_lines_message[] = {{"agent", ArgKind::Text}, {"cwd", ArgKind::Text}, {"owner", ArgKind::OptText}, {"files", ArgKind::Texts}, {"asks", ArgKind::Texts}, {"summary", ArgKind::Text}};
constexpr ArgSpec k_commit_lines[] = {{"cwd", ArgKind::Text}, {"owner", ArgKind::OptText}, {"files", ArgKind::Texts}, {"message", ArgKind::Text}, {"seen", ArgKind::Text}};
// There is no account argument yet at this point, so invoke uses the command's own name for the
// network window, and all tracker_connect calls share it.
constexpr ArgSpec k_tracker_connect[] = {{"kind", ArgKind::Text}, {"site", ArgKind::Text}, {"email", ArgKind::Text}, {"token", ArgKind::Text}};
constexpr ArgSpec k_tracker_disconnect[] = {{"account", ArgKind::Text}};
constexpr ArgSpec k_tracker_projects[] = {{"account", ArgKind::Text}};
constexpr ArgSpec k_tracker_test[] = {{"account", ArgKind::Text}};
// The account and project may be null, and a null project skips its cap as well as its kind check.
// The folder is always checked against its cap.
constexpr ArgSpec k_tracker_set_folder[] = {{"folder", ArgKind::Text, {}, kTrackerFolderLimit}, {"account", ArgKind::OptText}, {"project", ArgKind::OptText, {}, kTrackerProjectLimit}};
constexpr ArgSpec k_tracker_set_rules[] = {{"rules", ArgKind::Record, "Rules"}};
constexpr ArgSpec k_tracker_set_patterns[] = {{"patterns", ArgKind::Record, "Patterns"}};
constexpr ArgSpec k_tracker_link[] = {{"owner", ArgKind::Text}, {"account", ArgKind::Text}, {"key", ArgKind::Text}, {"auto", ArgKind::Bool}, {"project", ArgKind::OptText}};
constexpr ArgSpec k_tracker_unlink[] = {{"owner", ArgKind::Text}};
constexpr ArgSpec k_tracker_tickets[] = {{"folder", ArgKind::Text}, {"mine", ArgKind::Bool}, {"sprint", ArgKind::Bool}};
constexpr ArgSpec k_tracker_ticket[] = {{"account", ArgKind::Text}, {"key", ArgKind::Text}};
constexpr ArgSpec k_tracker_statuses[] = {{"account", ArgKind::Text}, {"key", ArgKind::Text}};
// In the Network lane the account text names the window the call waits in, so calls to one account
// do not hold up another's. The key must stay "account" for invoke to find it.
constexpr ArgSpec k_tracker_move[] = {{"account", ArgKind::Text}, {"key", ArgKind::Text}, {"to", ArgKind::Text}};
constexpr ArgSpec k_tracker_comment[] = {{"account", ArgKind::Text}, {"key", ArgKind::Text}, {"text", ArgKind::Text}, {"owner", ArgKind::OptText}, {"what", ArgKind::OptText, {}, kTrackerHistoryLimit}};
constexpr ArgSpec k_tracker_noted[] = {{"owner", ArgKind::Text}, {"comment", ArgKind::Text, {}, kTrackerCommentIdLimit}, {"who", ArgKind::Text, {}, kTrackerPersonLimit}};
constexpr ArgSpec k_tracker_attachment[] = {{"account", ArgKind::Text}, {"url", ArgKind::Text}, {"keep", ArgKind::Bool}};
// Kinds belong to one command only: comment is a Bool here but a capped Text in k_tracker_noted.
constexpr ArgSpec k_tracker_committed[] = {{"owner", ArgKind::Text}, {"hash", ArgKind::Text}, {"message", ArgKind::Text}, {"mv", ArgKind::Bool}, {"comment", ArgKind::Bool}};
// Takes ids from 0 to 2^64-1. With no account argument, retries wait in a window under the
// command's own name.
constexpr ArgSpec k_tracker_retry[] = {{"id", ArgKind::U64}};
// The account is plain data for the body here, because tracker_brief runs in the Long lane and
// only the Network lane uses it to choose a window.
constexpr ArgSpec k_tracker_brief[] = {{"account", ArgKind::Text}, {"key", ArgKind::Text}, {"again", ArgKind::Bool}};
constexpr ArgSpec k_get_overview[] = {{"path", ArgKind::Text}};
constexpr ArgSpec k_make_overview[] = {{"path", ArgKind::Text}, {"agent", ArgKind::Text}};
constexpr ArgSpec k_check_setup[] = {{"path", ArgKind::Text}};
constexpr ArgSpec k_drop_idea[] = {{"path", ArgKind::Text}, {"name", ArgKind::Text}};
constexpr ArgSpec k_ensure_overviews[] = {{"paths", ArgKind::Texts}};
constexpr ArgSpec k_list_skills[] = {{"project", ArgKind::Text}};
constexpr ArgSpec k_new_skill[] = {{"project", ArgKind::Text}, {"name", ArgKind::Text}, {"text", ArgKind::OptText}};
constexpr ArgSpec k_new_rule[] = {{"project", ArgKind::Text}, {"name", ArgKind::Text}};
constexpr ArgSpec k_read_kit_file[] = {{"project", ArgKind::Text}, {"path", ArgKind::Text}};
// I64 is signed, so a negative modified value passes the check, and the key is required.
constexpr ArgSpec k_write_kit_file[] = {{"project", ArgKind::Text}, {"path", ArgKind::Text}, {"text", ArgKind::Text}, {"modified", ArgKind::I64}};
constexpr ArgSpec k_stat_kit_file[] = {{"path", ArgKind::Text}};
constexpr ArgSpec k_reveal_kit_file[] = {{"project", ArgKind::Text}, {"path", ArgKind::Text}};
constexpr ArgSpec k_set_claude_metric[] = {{"metric", ArgKind::Text}};

// Fields go by position: name, async, args, lane. A row without a lane gets Quick, and invoke
// reads the lane only for async rows; a false row runs its body right on the main thread, so slow
// work there holds the interface up. Empty args skip the argument checks, and run_body hands the
// body an empty object if the payload is not an object. Names must be unique: the index keeps the
// first of two equal names, so the second row would be listed but never found.
constexpr CommandSpec kCommands[] = {
    {"hide_popover_window", false, {}},
    {"hide_launcher_window", false, {}},
    {"fit_launcher", false, k_fit_launcher},
    {"show_canvas", false, {}},
    {"canvas_shown", false, {}},
    {"quit_app", false, {}},
    {"set_tray_badge", false, k_set_tray_badge},
    {"desktop_notify", false, k_desktop_notify},
    {"get_autostart", false, {}},
    {"set_autostart", false, k_set_autostart},
    {"get_tray_config", false, {}},
    {"reload_config", false, {}},
    {"import_from_harborkit2", false, {}},
    {"add_tray_item", false, k_add_tray_item},
    {"set_item_alias", false, k_set_item_alias},
    {"open_config", false, {}},
    {"reveal_config", false, {}},
    {"set_editor", false, k_set_editor},
    {"copy_text", false, k_copy_text},
    {"stats_state", false, {}},
    {"set_stats", false, k_set_stats},
    {"get_shortcuts", false, {}},
    {"set_shortcut", false, k_set_shortcut},
    {"retry_shortcuts", false, {}},
    {"open_powertoys_settings", false, {}},
    {"list_editors", true, {}},
    {"pick_editor", true, {}, CallLane::Long},
    {"run_tray_item", true, k_run_tray_item, CallLane::Long},
    {"run_once", true, k_run_once, CallLane::Long},
    {"reveal_file", true, k_reveal_file},
    {"file_preview", true, k_file_preview, CallLane::Long},
    {"git_commit", true, k_git_commit},
    {"git_tree", true, k_git_tree},
    {"agents_found", true, k_agents_found},
    {"install_agent", true, k_install_agent, CallLane::Long},
    {"get_sessions", true, {}},
    {"session_chat", true, k_session_chat},
    {"open_session", true, k_open_session},
    {"reveal_session_path", false, k_reveal_session_path},
    {"set_hidden_sessions", false, k_set_hidden_sessions},
    {"get_tasks", false, {}},
    {"get_save_errors", false, {}},
    {"create_task", true, k_create_task},
    {"task_action", true, k_task_action},
    {"message_task", true, k_message_task},
    {"continue_session", true, k_continue_session},
    {"set_task_settings", true, k_set_task_settings},
    {"set_task_parent", false, k_set_task_parent},
    {"add_note", false, k_add_note},
    {"update_note", false, k_update_note},
    {"delete_note", false, k_delete_note},
    {"move_note", false, k_move_note},
    {"set_note_checked", false, k_set_note_checked},
    {"save_note_image", true, k_save_note_image},
    {"worktree_info", true, k_worktree_info},
    {"merge_worktree", true, k_merge_worktree},
    {"delete_worktree", true, k_delete_worktree},
    {"pick_folder", true, {}, CallLane::Long},
    {"open_file", true, k_open_file},
    {"git_status", true, k_git_status},
    {"git_branches", true, k_git_branches},
    {"git_file_diff", true, k_git_file_diff},
    {"git_stage", true, k_git_stage, CallLane::RepoTurn},
    {"git_commit_staged", true, k_git_commit_staged, CallLane::RepoTurn},
    {"git_fetch", true, k_git_fetch, CallLane::Long},
    {"git_plan", true, k_git_plan},
    {"git_run", true, k_git_run, CallLane::RepoTurn},
    {"git_resolve", true, k_git_resolve, CallLane::RepoTurn},
    {"git_undo", true, k_git_undo, CallLane::RepoTurn},
    {"git_suggest_message", true, k_git_suggest_message, CallLane::Long},
    {"git_review", true, k_git_review, CallLane::Long},
    {"git_ask", true, k_git_ask, CallLane::Long},
    {"pending_lines", true, k_pending_lines},
    {"draft_lines_message", true, k_draft_lines_message, CallLane::Long},
    {"commit_lines", true, k_commit_lines, CallLane::RepoTurn},
    {"get_trackers", false, {}},
    {"tracker_connect", true, k_tracker_connect, CallLane::Network},
    {"tracker_disconnect", true, k_tracker_disconnect},
    {"tracker_projects", true, k_tracker_projects, CallLane::Network},
    {"tracker_test", true, k_tracker_test, CallLane::Network},
    {"tracker_set_folder", true, k_tracker_set_folder},
    {"tracker_set_rules", true, k_tracker_set_rules},
    {"tracker_set_patterns", true, k_tracker_set_patterns},
    {"tracker_link", true, k_tracker_link, CallLane::Network},
    {"tracker_unlink", true, k_tracker_unlink},
    {"tracker_tickets", true, k_tracker_tickets, CallLane::Network},
    {"tracker_ticket", true, k_tracker_ticket, CallLane::Network},
    {"tracker_statuses", true, k_tracker_statuses, CallLane::Network},
    {"tracker_move", true, k_tracker_move, CallLane::Network},
    {"tracker_comment", true, k_tracker_comment, CallLane::Network},
    {"tracker_noted", true, k_tracker_noted},
    {"tracker_attachment", true, k_tracker_attachment, CallLane::Network},
    {"tracker_committed", true, k_tracker_committed, CallLane::Network},
    {"tracker_retry", true, k_tracker_retry, CallLane::Network},
    {"tracker_brief", true, k_tracker_brief, CallLane::Long},
    {"get_overview", true, k_get_overview},
    {"make_overview", true, k_make_overview, CallLane::Long},
    {"check_setup", true, k_check_setup, CallLane::Long},
    {"drop_idea", true, k_drop_idea},
    {"ensure_overviews", true, k_ensure_overviews},
    {"list_skills", true, k_list_skills},
    {"new_skill", false, k_new_skill},
    {"new_rule", false, k_new_rule},
    {"read_kit_file", true, k_read_kit_file},
    {"write_kit_file", true, k_write_kit_file},
    {"stat_kit_file", false, k_stat_kit_file},
    {"reveal_kit_file", true, k_reveal_kit_file},
    {"get_claude_usage", false, {}},
    {"get_claude_limits", false, {}},
    {"set_claude_metric", false, k_set_claude_metric},
    {"public_numbers", true, {}, CallLane::Network},
    {"update_state", false, {}},
    {"check_update", true, {}, CallLane::Network},
    {"install_update", true, {}, CallLane::Network},
};

}  // namespace

// The span points into constant storage, so callers may keep it. Its order is the order of the
// rows above.
std::span<const CommandSpec> command_table() { return kCommands; }

// Returns a pointer into kCommands that stays valid for the whole run. check_args and invoke take
// null to mean an unknown command, and bodies_outside_the_table uses it to spot names with no row.
const CommandSpec* find_command(std::string_view name) {
  // Built on the first lookup, once even if threads race for it, and only read afterwards, so
  // lookups need no lock. The map is never deleted, which keeps it usable by pool threads that are
  // still running while statics are destroyed at exit.
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, const CommandSpec*>;
    // The loop variable must be a reference: its address is stored, and the address of a copy
    // would dangle after each round. The keys are views of string literals, so they outlive the
    // map.
    for (const auto& definition : kCommands) map->emplace(definition.name, &definition);
    return map;
  }();
  // The match is exact, so "git_stage" finds its row while "Git_Stage" or an empty name gives
  // null.
  auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
}

}  // namespace hk
