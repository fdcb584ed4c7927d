// End to end through the browser host, with the tracker emulator and the fake claude: a task
// made from a Jira ticket moves the ticket when its run starts, its approved plan is posted,
// and committing its lines comments on the ticket and moves it to review. With the tracker
// answering 500 each of the three becomes a failure notice whose retry succeeds once the
// tracker answers again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/fake_programs.h"
#include "support/app_process.h"
#include "support/keyring_session.h"
#include "support/temp_home.h"
#include "support/tracker_emulator.h"
#include "support/waiting.h"
#include "trackers/comments.h"

namespace hk::trackers {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hk::testing::AppProcess;
using hk::testing::ok;
using hk::testing::EmulatedAnswer;
using hk::testing::TrackerEmulator;

const std::string kJira = "jira:acme.atlassian.net";

// Builds Jira's answer to a status query. Name and category are inserted as they are, so they must
// not contain quotes or backslashes. The doubled braces stand for single ones in fmt.
std::string status_body(const char* name, const char* category) {
  return fmt::format(R"({{"fields": {{"status": {{"name": "{}", "statusCategory": {{"key": "{}"}}}}}}}})", name,
                     category);
}

// Scripts one Jira ticket in To Do with the default workflow's transitions.
void script_ticket(TrackerEmulator& emu, const std::string& key) {
  emu.on("GET", fmt::format("/rest/api/3/issue/{}?fields=status", key), {200, status_body("To Do", "new")});
  // "In progress" and "Code Review" share the category "indeterminate", so the category alone
  // cannot tell them apart. A started run must pick transition 11 and a commit must pick 41.
  emu.on("GET", fmt::format("/rest/api/3/issue/{}/transitions", key),
         {200, R"({"transitions": [
           {"id": "11", "to": {"name": "In progress", "statusCategory": {"key": "indeterminate"}}},
           {"id": "21", "to": {"name": "Done", "statusCategory": {"key": "done"}}},
           {"id": "41", "to": {"name": "Code Review", "statusCategory": {"key": "indeterminate"}}}]})"});
  // A move is accepted but does not change the scripted status. A test that needs the ticket to
  // have moved must script the new status itself.
  emu.on("POST", fmt::format("/rest/api/3/issue/{}/transitions", key), {204, ""});
  emu.on("POST", fmt::format("/rest/api/3/issue/{}/comment", key), {201, R"({"id": "9"})"});
}

// The notice as the page gets it.
struct Notice {
  std::string text;
  bool ok = false;
  // Null when there is nothing to retry, otherwise the number that tracker_retry takes.
  Json retry;
};

// The action is handed to the wait and not run before it, so a notice raised at once is not
// missed. The caller says how many notices to wait for and still checks the count, since the wait
// can run out after 90 seconds.
std::vector<Notice> notices_during(AppProcess& app, std::size_t want, const std::function<void()>& action) {
  std::vector<Notice> out;
  for (const Json& event : app.events("main", want, 90s, action, "trackers://notice")) {
    // The payload may arrive as JSON text or as an object already parsed; both are accepted.
    Json payload = event["payload"].is_string() ? parse_json(event["payload"].get<std::string>()).value()
                                                : event["payload"];
    // A payload without a retry key gives null here, the same as an explicit null.
    out.push_back({payload.value("text", ""), payload.value("ok", false), payload["retry"]});
  }
  return out;
}

// For steps whose notices may come in either order. The pointer leads into the given vector, so
// that must outlive it; null means no notice has exactly this text.
const Notice* find_notice(const std::vector<Notice>& notices, const std::string& text) {
  for (const Notice& n : notices) {
    if (n.text == text) return &n;
  }
  return nullptr;
}

std::string dump_notices(const std::vector<Notice>& notices) {
  std::string out;
  for (const Notice& n : notices) out += fmt::format("[{} ok={} retry={}] ", n.text, n.ok, n.retry.dump());
  return out;
}

// A ticket picked from the list, as the interface sends it with a new task.
Json ticket_ref(const std::string& key) {
  return Json{{"account", kJira},     {"key", key},   {"url", "https://acme.atlassian.net/browse/" + key},
              {"title", "Fix login"}, {"status", "To Do"}, {"cat", "open"},
              {"type", "story"},      {"typeLabel", "Story"}};
}

// Gives an empty string while the task is not listed, so a caller that polls for a state simply
// keeps waiting.
std::string task_state(AppProcess& app, const std::string& id) {
  Json view = app.invoke("get_tasks", Json::object())["value"];
  for (const auto& task : view["tasks"]) {
    if (task["id"] == id) return task.value("state", "");
  }
  return "";
}

// What the work run does as its edit tool would: changes the file and records the edit in its
// session's transcript (the newest one of the folder), so the lines are the session's own.
const char* kEditScript = R"sh(#!/bin/sh
file="$1"
first="$(head -n 1 "$file")"
printf 'fixed\n' >> "$file"
folder="$HOME/.claude/projects/$(pwd | tr '/.' '--')"
transcript="$(ls -t "$folder"/*.jsonl | head -n 1)"
now="$(date -u +%Y-%m-%dT%H:%M:%S.000Z)"
printf '{"type":"user","timestamp":"%s","toolUseResult":{"filePath":"%s","structuredPatch":[{"oldStart":1,"lines":[" %s","+fixed"]}]}}\n' \
  "$now" "$(pwd)/$file" "$first" >> "$transcript"
)sh";

// The plan-first run ends with a plan; the work run edits a file in its session and ends.
void write_run_scripts(const fs::path& script, int first_run, const std::string& file) {
  // The number at the end of the file name picks the run that plays it: first_run ends with a plan
  // waiting for approval, and the next one does the work. Numbers go on across tasks, so one extra
  // agent run would give later runs the wrong script.
  testing::write_text(fs::path(script.string() + "." + std::to_string(first_run)),
                      "read\n"
                      "emit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"@SID@\"}\n"
                      "emit {\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"Plan ready\","
                      "\"session_id\":\"@SID@\",\"permission_denials\":[{\"tool_name\":\"ExitPlanMode\","
                      "\"tool_input\":{\"plan\":\"## Plan\\n- step one\\n- step two\"}}]}\n"
                      "exit 0\n");
  // The transcript step must come before the shell step, because edit.sh appends its record to the
  // newest transcript in the folder and needs one to be there.
  testing::write_text(fs::path(script.string() + "." + std::to_string(first_run + 1)),
                      "read\n"
                      "emit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"@SID@\"}\n"
                      "transcript Fix the login\n"
                      "shell sh \"$HK_FAKE_DIR/edit.sh\" " + file + "\n"
                      "emit {\"type\":\"result\",\"subtype\":\"success\",\"is_error\":false,\"result\":\"Done\","
                      "\"session_id\":\"@SID@\"}\n"
                      "exit 0\n");
}

// The run's session's lines in the file are committed the way the git view commits a group,
// once the sessions watcher has seen the session's transcript.
Json commit_session_lines(AppProcess& app, const fs::path& project, const std::string& file,
                          const std::string& message) {
  // Stays null until a fitting group is found, so is_object() below doubles as the sign of
  // success.
  Json chosen;
  bool found = testing::eventually([&] {
    Json pending = app.invoke("pending_lines", {{"cwd", project.string()}})["value"];
    for (const auto& group : pending["groups"]) {
      // A group without an owner holds lines that belong to no session, so it cannot be the run's.
      if (group["owner"].is_null()) continue;
      for (const auto& f : group["files"]) {
        if (f["path"] == file) chosen = group;
      }
    }
    return chosen.is_object();
  });
  if (!found) {
    ADD_FAILURE() << "no session holds " << file << ": "
                  << app.invoke("pending_lines", {{"cwd", project.string()}}).dump();
    return Json();
  }
  // Owner and seen come from the same reading of the pending lines, so the commit refers to the
  // state that was looked at.
  return ok(app, "commit_lines", {{"cwd", project.string()}, {"owner", chosen["owner"]}, {"files", {file}},
                                  {"message", message}, {"seen", chosen["seen"]}});
}

// Creates the task with planFirst set, so its first run stops at a plan and the work waits for
// approval. The ticket travels beside the task, under "extra". Returns the new task's id.
std::string created_task(AppProcess& app, const fs::path& project, const std::string& key) {
  Json task = ok(app, "create_task",
                 {{"task", {{"project", project.string()}, {"agent", "claude"}, {"prompt", "Fix the login"},
                            {"planFirst", true}}},
                  {"extra", {{"ticket", ticket_ref(key)}}}});
  return task.value("id", "");
}

TEST(TicketFlowInside, RunPlanAndCommitReachTheTicketAndFailuresRetry) {
  // This test needs the keyring session that the last test in this file sets up, so it skips
  // itself when started on its own.
  if (!testing::inside_keyring_session()) GTEST_SKIP() << "only run by TicketFlowBrowser.RunPlanCommitAndRetries";
  testing::TempHome home;
  TrackerEmulator emu;
  emu.with_defaults();
  script_ticket(emu, "ALP-7");
  script_ticket(emu, "ALP-8");
  home.set_env("HARBORKIT_TRACKERS_TEST_SERVER", emu.address());
  const fs::path project = home.root() / "proj";
  const fs::path rec = home.root() / "rec";
  fs::create_directories(project);
  fs::create_directories(rec);
  // One file per task keeps the two sessions' lines apart. Both are committed first, so the line a
  // run adds shows up as a change and the later diff against HEAD~1 has a parent.
  testing::write_text(project / "a.txt", "a\n");
  testing::write_text(project / "b.txt", "b\n");
  (void)testing::sh(project, "git init -q . && git config user.email dev@acme.test && git config user.name Dev && "
                             "git add . && git commit -q -m first");
  fs::path bin = testing::link_fakes(home, "bin", {{"claude", "claude"}, {"sh-login", "fake-shell"}});
  home.set_env("SHELL", (bin / "sh-login").string());
  home.set_env("PATH", bin.string() + ":/usr/bin:/bin");
  home.set_env("HK_FAKE_DIR", rec.string());
  home.set_env("HK_FAKE_SCRIPT", (rec / "script").string());
  testing::write_text(rec / "edit.sh", kEditScript);
  // Runs 1 and 2 belong to the first task, runs 3 and 4 to the second.
  write_run_scripts(rec / "script", 1, "a.txt");
  write_run_scripts(rec / "script", 3, "b.txt");

  // Started only now, because a process takes its environment when it starts: the fake shell, the
  // path, the emulator's address and the script folder must be set by then.
  AppProcess app;
  ok(app, "tracker_connect",
     {{"kind", "jira"}, {"site", "acme.atlassian.net"}, {"email", "dev@acme.test"}, {"token", "jira-token-1"}});
  ok(app, "tracker_set_rules", {{"rules", {{"start", true}, {"commit", true}, {"comments", true}, {"plan", true}}}});
  emu.clear_requests();

  // The run starts and the ticket moves to its in-progress status.
  std::string first;
  // Creating the task also starts its run, so the creation itself is the action being watched.
  auto started = notices_during(app, 1, [&] { first = created_task(app, project, "ALP-7"); });
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].text, "**ALP-7** moved to In progress in Jira");
  EXPECT_TRUE(started[0].ok);
  EXPECT_TRUE(started[0].retry.is_null());
  ASSERT_EQ(emu.requests_to("/rest/api/3/issue/ALP-7/transitions").size(), 2u);  // the list, then the move
  EXPECT_EQ(emu.requests_to("/rest/api/3/issue/ALP-7/transitions")[1].body, R"({"transition":{"id":"11"}})");
  // Jira now has the ticket in progress, so the work run's start leaves it there.
  emu.on("GET", "/rest/api/3/issue/ALP-7?fields=status", {200, status_body("In progress", "indeterminate")});
  // Approval needs a plan to approve, so the plan-first run has to end first.
  ASSERT_TRUE(testing::eventually([&] { return task_state(app, first) == "plan"; })) << task_state(app, first);

  // Approving the plan posts it.
  auto approved = notices_during(app, 1, [&] { ok(app, "task_action", {{"id", first}, {"action", "approve"}}); });
  ASSERT_EQ(approved.size(), 1u) << dump_notices(approved);
  EXPECT_EQ(approved[0].text, "Posted the approved plan to **ALP-7** in Jira");
  auto comments = emu.requests_to("/rest/api/3/issue/ALP-7/comment");
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0].body,
            to_compact(Json{{"body", markdown_to_adf("Plan approved in Harborkit:\n\n## Plan\n- step one\n- step two")}}));
  // The edit and its transcript record are made by the work run, so its end is awaited before its
  // lines are committed.
  ASSERT_TRUE(testing::eventually([&] { return task_state(app, first) == "done"; })) << task_state(app, first);

  // Committing its lines comments on the ticket and moves it to review.
  Json committed = commit_session_lines(app, project, "a.txt", "Fix the login\n\nThe form forgets the old value.\n");
  const std::string hash = committed.value("hash", "");
  ASSERT_FALSE(hash.empty());
  EXPECT_EQ(testing::sh(project, "git diff --name-only HEAD~1 HEAD"), "a.txt\n");
  Json sync;
  auto synced = notices_during(app, 1, [&] {
    // The owner here is the task's id, while commit_lines took the owner named by the group of
    // lines.
    sync = ok(app, "tracker_committed",
              {{"owner", first}, {"hash", hash}, {"message", "Fix the login\n\nThe form forgets the old value.\n"},
               {"mv", true}, {"comment", true}});
  });
  EXPECT_EQ(sync, Json::parse(R"({"key":"ALP-7","status":"Code Review","moved":true,"commented":true,"error":null})"));
  // The move and the comment are reported together in one notice.
  ASSERT_EQ(synced.size(), 1u);
  EXPECT_EQ(synced[0].text, "**ALP-7** moved to Code Review in Jira \u00b7 comment added");
  comments = emu.requests_to("/rest/api/3/issue/ALP-7/comment");
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[1].body,
            to_compact(Json{{"body", markdown_to_adf(fmt::format(
                                         "Committed {} in Harborkit: Fix the login\n\nThe form forgets the old value.",
                                         hash))}}));
  auto moves = emu.requests_to("/rest/api/3/issue/ALP-7/transitions");
  ASSERT_EQ(moves.size(), 4u);  // the run start's list and move, the commit's list and move
  EXPECT_EQ(moves[3].body, R"({"transition":{"id":"41"}})");
  // The stored link must follow the move too, not just the answer to the command.
  Json view = ok(app, "get_trackers", Json::object());
  EXPECT_EQ(view["links"][first]["status"], "Code Review") << view.dump();

  // The same road with Jira answering 500: each step leaves a notice with a retry.
  emu.answer_everything(EmulatedAnswer{500, ""});
  std::string second;
  auto failed_start = notices_during(app, 1, [&] { second = created_task(app, project, "ALP-8"); });
  ASSERT_EQ(failed_start.size(), 1u);
  EXPECT_EQ(failed_start[0].text, "Could not move **ALP-8** in Jira: Jira answered 500. The run goes on");
  EXPECT_FALSE(failed_start[0].ok);
  ASSERT_TRUE(failed_start[0].retry.is_number_unsigned()) << failed_start[0].retry.dump();
  // The failed move must not hold up the run: it still reaches its plan while Jira answers 500.
  ASSERT_TRUE(testing::eventually([&] { return task_state(app, second) == "plan"; })) << task_state(app, second);
  emu.answer_everything(std::nullopt);
  auto moved = notices_during(app, 1, [&] { ok(app, "tracker_retry", {{"id", failed_start[0].retry}}); });
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].text, "**ALP-8** moved to In progress in Jira");
  // A retry number works once. invoke is used in place of ok because this call is meant to fail.
  EXPECT_EQ(app.invoke("tracker_retry", {{"id", failed_start[0].retry}})["error"], "This was already retried");

  // The approval starts the work run too, whose move fails as well; both come back on retry.
  emu.answer_everything(EmulatedAnswer{500, ""});
  // Two notices this time. The first task's ticket was scripted as in progress before its
  // approval, whereas here the status cannot be read, so the work run's start fails beside the
  // plan's comment.
  auto failed_plan = notices_during(app, 2, [&] { ok(app, "task_action", {{"id", second}, {"action", "approve"}}); });
  ASSERT_EQ(failed_plan.size(), 2u) << dump_notices(failed_plan);
  const Notice* plan = find_notice(failed_plan, "Could not post the plan to **ALP-8**: Jira answered 500");
  const Notice* move = find_notice(failed_plan, "Could not move **ALP-8** in Jira: Jira answered 500. The run goes on");
  ASSERT_TRUE(plan && move) << dump_notices(failed_plan);
  EXPECT_FALSE(plan->ok);
  // The work run ends while Jira is still failing, so its move can only come from the retry below.
  ASSERT_TRUE(testing::eventually([&] { return task_state(app, second) == "done"; })) << task_state(app, second);
  emu.answer_everything(std::nullopt);
  // Cleared so that the single comment counted below is the one the retry posts.
  emu.clear_requests();
  auto posted = notices_during(app, 1, [&] { ok(app, "tracker_retry", {{"id", plan->retry}}); });
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].text, "Posted the approved plan to **ALP-8** in Jira");
  EXPECT_EQ(emu.requests_to("/rest/api/3/issue/ALP-8/comment").size(), 1u);
  auto moved_again = notices_during(app, 1, [&] { ok(app, "tracker_retry", {{"id", move->retry}}); });
  ASSERT_EQ(moved_again.size(), 1u);
  EXPECT_EQ(moved_again[0].text, "**ALP-8** moved to In progress in Jira");

  // Committed while Jira answers again. The commit is made in the local repository, and the
  // failure is switched on only for the step that tells the ticket.
  Json second_commit = commit_session_lines(app, project, "b.txt", "Fix the login again");
  const std::string second_hash = second_commit.value("hash", "");
  ASSERT_FALSE(second_hash.empty());
  emu.answer_everything(EmulatedAnswer{500, ""});
  Json failed_sync;
  auto failed_commit = notices_during(app, 1, [&] {
    failed_sync = ok(app, "tracker_committed", {{"owner", second}, {"hash", second_hash},
                                                {"message", "Fix the login again"}, {"mv", true}, {"comment", true}});
  });
  // The command itself succeeds and carries the failure in "error". The status is still "In
  // progress", where the retried move had left the link, and both flags are false.
  EXPECT_EQ(failed_sync,
            Json::parse(R"({"key":"ALP-8","status":"In progress","moved":false,"commented":false,"error":"Jira answered 500"})"));
  ASSERT_EQ(failed_commit.size(), 1u);
  EXPECT_EQ(failed_commit[0].text, "Committed, but **ALP-8** did not change in Jira: Jira answered 500");
  // One number covers the whole step: its retry does both the move and the comment.
  ASSERT_TRUE(failed_commit[0].retry.is_number_unsigned());
  emu.answer_everything(std::nullopt);
  emu.clear_requests();
  auto committed_again = notices_during(app, 1, [&] { ok(app, "tracker_retry", {{"id", failed_commit[0].retry}}); });
  ASSERT_EQ(committed_again.size(), 1u);
  EXPECT_EQ(committed_again[0].text, "**ALP-8** moved to Code Review in Jira \u00b7 comment added");
  ASSERT_EQ(emu.requests_to("/rest/api/3/issue/ALP-8/comment").size(), 1u);
  // The retry was given nothing but its number, so the hash and message must have been kept from
  // the failed attempt.
  EXPECT_EQ(emu.requests_to("/rest/api/3/issue/ALP-8/comment")[0].body,
            to_compact(Json{{"body", markdown_to_adf(fmt::format("Committed {} in Harborkit: Fix the login again",
                                                                 second_hash))}}));
}

TEST(TicketFlowBrowser, RunPlanCommitAndRetries) {
  // Fails, and does not skip, when the program has not been built, so a missing build cannot pass
  // unnoticed.
  ASSERT_TRUE(fs::exists(testing::harborkit_binary())) << "build the harborkit target first";
  // Names the test above as text, so renaming that test means changing this string as well.
  testing::run_inside_keyring_session("TicketFlowInside.RunPlanAndCommitReachTheTicketAndFailuresRetry", 1);
}

}  // namespace
}  // namespace hk::trackers
