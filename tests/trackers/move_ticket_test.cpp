/*
 * Drives move_ticket, and above it tracker_move, against emulated Jira and Azure DevOps servers. A
 * test connects an account, replaces single answers with emu.on, and then checks both the outcome
 * and the requests that arrived. A Jira move reads the status, reads the transitions and posts one
 * of them; an Azure DevOps move picks from the states of the item's type and patches the item.
 * Counts of requests hold only from the last clear_requests, so that call has to come right before
 * the step being measured. The last test follows a move on into links, history and account errors.
 */
#include "trackers/ticket_status.h"

#include <gtest/gtest.h>

#include "trackers/accounts.h"
#include "trackers/tracker_world.h"

namespace hk::trackers {
namespace {

using hk::testing::TrackerWorld;
using Kind = MoveOutcome::Kind;

// A category is one of the program's own words, such as "active" or "review", and may fit several
// statuses; a name asks for one status of the tracker.
MoveTarget category(std::string c) { return {MoveTarget::By::Category, std::move(c)}; }
MoveTarget named(std::string n) { return {MoveTarget::By::Name, std::move(n)}; }

const std::string kStatus = "/rest/api/3/issue/ALP-7?fields=status";
const std::string kTransitions = "/rest/api/3/issue/ALP-7/transitions";

// Ids count up from 1 in list order, so the posted id tells which entry was chosen: "3" is the
// third pair. The name and category belong to the status a transition leads to, which is what the
// choice is made from.
std::string transitions(std::initializer_list<std::pair<const char*, const char*>> list) {
  Json out = Json::array();
  int id = 1;
  for (const auto& [name, key] : list) {
    out.push_back({{"id", std::to_string(id++)}, {"to", {{"name", name}, {"statusCategory", {{"key", key}}}}}});
  }
  return to_compact(Json{{"transitions", out}});
}

TEST(MoveTicket, JiraChoosesItsTransitionAndPostsIt) {
  TrackerWorld w;
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
  auto client = tracker_client("jira:acme.atlassian.net").value();
  // The ticket starts in To Do, so none of the targets below is already met and a missing way out
  // is reported as "after To Do".
  w.emu.on("GET", kStatus, {200, R"({"fields": {"status": {"name": "To Do", "statusCategory": {"key": "new"}}}})"});
  w.emu.on("POST", kTransitions, {204, ""});
  struct Case {
    std::string listed;
    MoveTarget target;
    Kind kind;
    // For a failed row, name holds the expected error text instead of a status, and posted_id
    // stays empty because nothing is posted.
    std::string name, posted_id;
  };
  // Position in the list does not decide: "Start" comes first in two rows and still loses to
  // "Progressing" (id 3) and "Doing" (id 2), although all of them are indeterminate. "Code Review"
  // has that same Jira key and yet counts as review, so the name refines the key. A named target
  // ignores case, as "done" finds "Done". With only a done status on offer, a wish for active or
  // review fails rather than taking it.
  const Case cases[] = {
      {transitions({{"Start", "indeterminate"}, {"In Progress", "indeterminate"}, {"Progressing", "indeterminate"}}),
       category("active"), Kind::Moved, "Progressing", "3"},
      {transitions({{"Start", "indeterminate"}, {"Doing", "indeterminate"}, {"Done", "done"}}), category("active"),
       Kind::Moved, "Doing", "2"},
      {transitions({{"Code Review", "indeterminate"}, {"Done", "done"}}), category("review"), Kind::Moved,
       "Code Review", "1"},
      {transitions({{"Done", "done"}}), named("done"), Kind::Moved, "Done", "1"},
      {transitions({{"Done", "done"}}), category("review"), Kind::Failed,
       "This workflow has no review status after To Do", ""},
      {transitions({{"Done", "done"}}), category("active"), Kind::Failed,
       "This workflow has no in-progress status after To Do", ""},
      {transitions({{"Done", "done"}}), named("Blocked"), Kind::Failed,
       "There is no way from To Do to Blocked in this workflow", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed + " " + c.target.value);
    // The new answer takes the place of the previous row's, and the cleared log makes the counts
    // below cover this one move.
    w.emu.on("GET", kTransitions, {200, c.listed});
    w.emu.clear_requests();
    // The key is given in lower case while the emulated paths contain ALP-7, so the move works
    // only if the key is normalized first.
    MoveOutcome out = move_ticket(client, "alp-7", c.target, std::nullopt);
    EXPECT_EQ(out.kind, c.kind);
    if (c.kind == Kind::Failed) {
      EXPECT_EQ(out.error.detail, c.name);
      // The two requests are the reads of status and transitions; a failed choice must not post.
      EXPECT_EQ(w.emu.requests().size(), 2u);
      continue;
    }
    EXPECT_EQ(out.name, c.name);
    auto requests = w.emu.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].target, kTransitions);
    EXPECT_EQ(requests[2].header("content-type"), "application/json");
    EXPECT_EQ(requests[2].body, R"({"transition":{"id":")" + c.posted_id + R"("}})");
  }
}

TEST(MoveTicket, JiraLeavesATicketAlreadyThereOrInAnotherCategory) {
  TrackerWorld w;
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
  auto client = tracker_client("jira:acme.atlassian.net").value();
  w.emu.clear_requests();
  MoveOutcome same = move_ticket(client, "ALP-7", category("active"), std::nullopt);  // In Progress is active
  EXPECT_EQ(same.kind, Kind::Unchanged);
  EXPECT_EQ(same.name, "In Progress");
  // "In Review" shares the key indeterminate with active statuses, so only its name puts it in
  // review.
  w.emu.on("GET", kStatus, {200, R"({"fields": {"status": {"name": "In Review", "statusCategory": {"key": "indeterminate"}}}})"});
  // The last argument is the category the ticket must still be in for the move to happen. It asks
  // for "open" but the ticket is in review, so it is left alone.
  MoveOutcome other = move_ticket(client, "ALP-7", category("active"), std::string("open"));
  EXPECT_EQ(other.kind, Kind::Unchanged);
  EXPECT_EQ(other.category, "review");
  // Both calls could decide from the status, so the transitions were not even asked for.
  EXPECT_EQ(w.emu.requests_to(kTransitions).size(), 0u);
}

TEST(MoveTicket, AzureDevOpsPatchesTheStateAndCachesTheTypesStates) {
  TrackerWorld w;
  ASSERT_TRUE(tracker_connect("ado", "https://dev.azure.com/acme", "", "ado-token-12"));
  auto client = tracker_client("ado:acme").value();
  const std::string item = "/acme/_apis/wit/workitems/42?api-version=7.1";
  w.emu.on("PATCH", item, {200, R"({"id": 42})"});
  w.emu.clear_requests();
  // The spaces and the AB# prefix are removed, which leaves 42 for the request path.
  MoveOutcome moved = move_ticket(client, " AB#42 ", category("review"), std::nullopt);
  ASSERT_EQ(moved.kind, Kind::Moved) << moved.error.detail;
  EXPECT_EQ(moved.name, "Resolved");
  EXPECT_EQ(moved.category, "review");
  auto patch = w.emu.requests_to(item);
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0].header("content-type"), "application/json-patch+json");
  EXPECT_EQ(patch[0].body, R"([{"op":"add","path":"/fields/System.State","value":"Resolved"}])");
  MoveOutcome named_move = move_ticket(client, "42", named("closed"), std::nullopt);
  EXPECT_EQ(named_move.kind, Kind::Moved);
  EXPECT_EQ(named_move.name, "Closed");
  // Two moves were made but the states of the type were fetched once; the second move used the
  // cached list.
  EXPECT_EQ(w.emu.requests_to("/acme/Alpha/_apis/wit/workitemtypes/").size(), 1u);
  // Eleven digits are one more than a work item number may have, so the key itself is refused.
  MoveOutcome not_item = move_ticket(client, "12345678901", category("review"), std::nullopt);
  EXPECT_EQ(not_item.error.detail, "12345678901 is not a work item");
}

TEST(MoveTicket, AzureDevOpsWithoutStatesFailsWithTheWorkflowText) {
  TrackerWorld w;
  ASSERT_TRUE(tracker_connect("ado", "https://dev.azure.com/acme", "", "ado-token-12"));
  auto client = tracker_client("ado:acme").value();
  // A failed fetch of the states is not reported as a server error. It leaves nothing to choose
  // from, so the move ends with the same text as a workflow that lacks the status.
  w.emu.on("GET", "/acme/Alpha/_apis/wit/workitemtypes/User%20Story/states?api-version=7.1", {500, ""});
  MoveOutcome out = move_ticket(client, "42", category("review"), std::nullopt);
  EXPECT_EQ(out.kind, Kind::Failed);
  EXPECT_EQ(out.error.detail, "This workflow has no review status after Active");
  EXPECT_EQ(w.emu.requests_to("/acme/_apis/wit/workitems/42?api-version").size(), 0u);
}

}  // namespace
}  // namespace hk::trackers

#include "trackers/ticket_commands.h"
#include "support/log_capture.h"

namespace hk::trackers {
namespace {

TEST(TrackerMove, AMoveUpdatesTheLinksAndTheHistoryAndARefusalIsRecorded) {
  TrackerWorld w;
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
  // The link starts as To Do and open, so the values checked below can only come from the move.
  lock_trackers()->links.links["task:1"] =
      Link{"jira:acme.atlassian.net", "ALP-7", "u", "t", "To Do", "open", "task", "Task", 1};
  w.emu.on("POST", kTransitions, {204, ""});
  hk::testing::capture_log();
  auto moved = tracker_move("jira:acme.atlassian.net", "ALP-7", "done");
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(moved) << moved.error();
  Json view = moved->json();
  EXPECT_EQ(view["links"]["task:1"]["status"], "Done");
  EXPECT_EQ(view["links"]["task:1"]["cat"], "done");
  // Events are kept under the account id and the ticket key joined by "|", with the newest first.
  EXPECT_EQ(view["events"]["jira:acme.atlassian.net|ALP-7"][0]["k"], "run");
  EXPECT_EQ(view["events"]["jira:acme.atlassian.net|ALP-7"][0]["h"], "You moved it to Done");
  EXPECT_NE(log.find("trackers: moved ALP-7 to Done"), std::string::npos) << log;

  w.emu.clear_requests();
  // The emulator's status answer does not change with the POST, so it still says In Progress. The
  // link had been set to Done, and it now takes the status just read even though nothing is moved;
  // the history stays at one line.
  auto same = tracker_move("jira:acme.atlassian.net", "ALP-7", "in progress");  // it stands there already
  ASSERT_TRUE(same) << same.error();
  EXPECT_EQ(same->json()["links"]["task:1"]["status"], "In Progress");
  EXPECT_EQ(same->json()["events"]["jira:acme.atlassian.net|ALP-7"].size(), 1u);
  EXPECT_EQ(w.emu.requests_to(kTransitions).size(), 0u);

  auto nowhere = tracker_move("jira:acme.atlassian.net", "ALP-7", "Blocked");
  EXPECT_EQ(nowhere.error(), "There is no way from In Progress to Blocked in this workflow");
  // From here the status read is refused, and the failure must show up twice: as the command's
  // error and as the error kept on the account.
  w.emu.on("GET", kStatus, {401, ""});
  auto refused = tracker_move("jira:acme.atlassian.net", "ALP-7", "Done");
  EXPECT_EQ(refused.error(), "Token expired or revoked, reconnect in Settings");
  EXPECT_EQ(trackers_view(*lock_trackers())["accounts"][0]["error"], "Token expired or revoked, reconnect in Settings");
  EXPECT_EQ(tracker_move("jira:other", "ALP-7", "Done").error(),
            "This tracker is not connected. Connect it in Settings \u203a Trackers");
}

}  // namespace
}  // namespace hk::trackers
