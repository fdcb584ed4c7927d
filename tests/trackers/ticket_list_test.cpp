/*
 * Tests tracker_tickets against an emulated tracker server, for Jira and for Azure DevOps. A test
 * connects an account, ties a folder to it and to a project, scripts the HTTP answers, then checks
 * both the exact requests sent and the list that came back. Requests recorded while connecting are
 * cleared before the call under test, so counts and indexes leave them out. Bindings, links and
 * account errors live in the shared state behind lock_trackers(), which the tests fill and read
 * directly.
 */
#include "trackers/ticket_list.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "trackers/accounts.h"
#include "trackers/tracker_world.h"
#include "support/log_capture.h"

namespace hk::trackers {
namespace {

using hk::testing::TrackerWorld;

// The ticket query and the pull-request query both go to this path, so requests_to(kSearch) yields
// them in sending order: tickets first, pull requests second.
const std::string kSearch = "/rest/api/3/search/jql";

void bind(const std::string& folder, const std::string& account, const std::string& project) {
  lock_trackers()->file.folders[folder] = Folder{account, project};
}

std::string jira_hits(std::initializer_list<const char*> keys) {
  Json issues = Json::array();
  for (const char* key : keys) {
    issues.push_back({{"key", key},
                      {"fields",
                       {{"summary", std::string("About ") + key},
                        {"status", {{"name", "To Do"}, {"statusCategory", {{"key", "new"}}}}},
                        {"issuetype", {{"name", "Story"}}},
                        {"customfield_10020", {{{"state", "active"}, {"name", "Sprint 3"}}}}}}});
  }
  return to_compact(Json{{"issues", issues}});
}

TEST(TrackerTickets, JiraQueriesMarksPullRequestsAndRefreshesLinks) {
  TrackerWorld w;
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
  bind("/work/odd", "jira:acme.atlassian.net", "A\"B\\C");
  w.emu.on("GET", "/rest/api/3/field",
           {200, R"([{"id": "customfield_10020", "schema": {"custom": "com.pyxis.greenhopper.jira:gh-sprint"}}])"});
  w.emu.on("POST", kSearch, {200, jira_hits({"ALP-2", "ALP-1"})});
  {
    // The inner block ends the guard's life before tracker_tickets runs. The stale title "old"
    // lets the later check show that listing copies the fresh summary into the link.
    auto state = lock_trackers();
    Link link;
    link.account = "jira:acme.atlassian.net";
    link.key = "ALP-1";
    link.title = "old";
    state->links.links["task-1"] = link;
  }
  w.emu.clear_requests();
  // The trailing slashes must not matter: the folder was bound as "/work/odd". The first flag adds
  // the assignee condition, the second the sprint condition.
  auto list = tracker_tickets("/work/odd//", true, true);
  ASSERT_TRUE(list) << list.error();
  auto sent = w.emu.requests_to(kSearch);
  ASSERT_EQ(sent.size(), 2u);
  // Already in JSON-escaped form, to be spliced into the expected bodies. The project name A"B\C
  // becomes A\"B\\C in JQL, and JSON then escapes each of those quotes and backslashes again.
  const std::string jql =
      R"(project = \"A\\\"B\\\\C\" AND statusCategory != Done AND assignee = currentUser() AND sprint in openSprints())";
  EXPECT_EQ(sent[0].body, R"({"jql":")" + jql + R"( ORDER BY priority DESC, updated DESC","maxResults":100,)"
                          R"("fields":["summary","status","issuetype","priority","assignee","updated","customfield_10020"]})");
  EXPECT_EQ(sent[1].body, R"({"jql":")" + jql +
                              R"( AND development[pullrequests].all > 0 ORDER BY priority DESC, updated DESC",)"
                              R"("maxResults":100,"fields":["summary"]})");
  ASSERT_EQ(list->tickets.size(), 2u);
  EXPECT_EQ(list->tickets[0].key, "ALP-2");  // the tracker's order stands
  EXPECT_EQ(list->tickets[0].sprint_name, "Sprint 3");
  EXPECT_FALSE(list->tickets[0].full);
  EXPECT_TRUE(list->sprints);
  EXPECT_EQ(list->project, "A\"B\\C");
  EXPECT_EQ(lock_trackers()->links.links.at("task-1").title, "About ALP-1");

  // Only ALP-1 has a pull request; then the check fails and the list still comes.
  w.emu.clear_requests();
  // The emulator answers both searches alike, so it is given a list that only ALP-1 is in.
  w.emu.on("POST", kSearch, {200, jira_hits({"ALP-1"})});
  auto marked = tracker_tickets("/work/odd", false, false);
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->tickets.at(0).pull_requests, 1u);

  w.emu.on("POST", kSearch, {200, R"({"issues": []})"});
  w.emu.clear_requests();
  auto empty = tracker_tickets("/work/odd", false, false);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->tickets.empty());
  // With no tickets there is nothing to mark, so the pull-request search is not sent and one
  // request remains.
  EXPECT_EQ(w.emu.requests_to(kSearch).size(), 1u);

  // A 401 on the ticket query itself fails the whole call and is kept under the account, unlike a
  // 401 on the pull-request check.
  w.emu.on("POST", kSearch, {401, ""});
  EXPECT_EQ(tracker_tickets("/work/odd", false, false).error(), "Token expired or revoked, reconnect in Settings");
  EXPECT_EQ(lock_trackers()->account_errors["jira:acme.atlassian.net"], "Token expired or revoked, reconnect in Settings");
  EXPECT_EQ(tracker_tickets("/work/none", false, false).error(),
            "This folder has no tracker. Pick one in Settings \u203a Trackers");
}

// The pull-request check fails in each way a request can: the list still comes, every ticket
// without a mark, one log line says why, and the account keeps no error (not even after a 401).
TEST(TrackerTickets, JiraPullRequestCheckThatFailsLeavesTheListUnmarked) {
  struct Case {
    const char* name;
    hk::testing::EmulatedAnswer answer;
    std::string why;
  };
  // A bare 500 is reported by its status, while an errorMessages text replaces that wording. The
  // last row is a 200 whose body cannot be parsed, so a good status alone does not count as
  // success.
  const Case cases[] = {
      {"server error", {500, ""}, "Jira answered 500"},
      {"server error with the tracker's text", {500, R"({"errorMessages": ["The JQL function is unavailable."]})"},
       "The JQL function is unavailable."},
      {"refused token", {401, ""}, "Token expired or revoked, reconnect in Settings"},
      {"not JSON", {200, "<<not json>>", "text/plain"}, "acme.atlassian.net sent an answer Harborkit could not read"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    TrackerWorld w;
    ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
    bind("/p", "jira:acme.atlassian.net", "ALP");
    w.emu.on("GET", "/rest/api/3/field", {200, "[]"});
    w.emu.on("POST", kSearch, {200, jira_hits({"ALP-2", "ALP-1"})});
    // Matches on the body text: the ticket query lacks this phrase and gets the two hits scripted
    // above, so only the pull-request query receives the row's failure.
    w.emu.on_body("POST", kSearch, "development[pullrequests]", row.answer);
    w.emu.clear_requests();
    hk::testing::capture_log();
    auto list = tracker_tickets("/p", false, false);
    const std::string log = hk::testing::captured_log();
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->tickets.size(), 2u);
    EXPECT_EQ(list->tickets[0].key, "ALP-2");
    EXPECT_EQ(list->tickets[0].pull_requests, 0u);
    EXPECT_EQ(list->tickets[1].pull_requests, 0u);
    auto sent = w.emu.requests_to(kSearch);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].body.find("development[pullrequests].all > 0"), std::string::npos);
    EXPECT_NE(log.find("trackers: Jira can't tell which tickets have a pull request: " + row.why + "\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(lock_trackers()->account_errors.empty());
  }
}

TEST(TrackerTickets, JiraWithoutASprintFieldDropsTheSprintFilter) {
  TrackerWorld w;
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
  bind("/p", "jira:acme.atlassian.net", "ALP");
  w.emu.on("GET", "/rest/api/3/field", {200, "[]"});
  w.emu.on("POST", kSearch, {200, jira_hits({"ALP-1"})});
  w.emu.clear_requests();
  // The sprint filter is requested, but the field list is empty, so there is no sprint field to
  // query. Both the condition and the custom field drop out of the body, and sprints comes back
  // false.
  auto list = tracker_tickets("/p", false, true);
  ASSERT_TRUE(list);
  EXPECT_FALSE(list->sprints);
  EXPECT_EQ(w.emu.requests_to(kSearch).at(0).body,
            R"({"jql":"project = \"ALP\" AND statusCategory != Done ORDER BY priority DESC, updated DESC",)"
            R"("maxResults":100,"fields":["summary","status","issuetype","priority","assignee","updated"]})");
}

TEST(TrackerTickets, AzureDevOpsQueriesBatchesAndSorts) {
  TrackerWorld w;
  ASSERT_TRUE(tracker_connect("ado", "https://dev.azure.com/acme", "", "ado-token-12"));
  // The apostrophe and the space need different treatment in each place: %27 and %20 in the URL, a
  // doubled apostrophe in the WIQL text.
  bind("/p", "ado:acme", "Bob's Team");
  // Percent-encoding keeps letters, digits and "-._~" only.
  const std::string iterations_sent =
      "/acme/Bob%27s%20Team/_apis/work/teamsettings/iterations?$timeframe=current&api-version=7.1";
  const std::string wiql_sent = "/acme/Bob%27s%20Team/_apis/wit/wiql?$top=100&api-version=7.1";
  const std::string batch_sent = "/acme/Bob%27s%20Team/_apis/wit/workitems?ids=1,2,3,4&$expand=relations&api-version=7.1";
  w.emu.on("GET", iterations_sent, {200, R"({"value": [{"path": "Bob's Team\\S1", "name": "S1"}]})"});
  // The id "x" is not a number and is skipped, which is why the batch request asks for 1,2,3,4.
  w.emu.on("POST", wiql_sent, {200, R"({"workItems": [{"id": 1}, {"id": "x"}, {"id": 2}, {"id": 3}, {"id": 4}]})"});
  auto item = [](int id, Json priority, const char* changed) {
    Json fields = {{"System.TeamProject", "Bob's Team"}, {"System.WorkItemType", "Task"},
                   {"System.State", "Active"}, {"System.ChangedDate", changed},
                   {"System.IterationPath", "Bob's Team\\S1"}};
    if (!priority.is_null()) fields["Microsoft.VSTS.Common.Priority"] = priority;
    return Json{{"id", id}, {"fields", fields}};
  };
  Json items = {{"value",
                 {item(1, 2, "2024-01-01T00:00:00Z"), item(2, 1, "2024-01-01T00:00:00Z"),
                  item(3, nullptr, "2024-03-01T00:00:00Z"), item(4, 2, "2024-02-01T00:00:00Z")}}};
  w.emu.on("GET", batch_sent, {200, to_compact(items)});
  w.emu.on("GET", "/acme/Bob%27s%20Team/_apis/wit/workitemtypes/Task/states?api-version=7.1",
           {200, R"({"value": [{"name": "Active", "category": "InProgress"}]})"});
  w.emu.clear_requests();
  auto list = tracker_tickets("/p", true, true);
  ASSERT_TRUE(list) << list.error();
  auto sent = w.emu.requests_to(wiql_sent);
  ASSERT_EQ(sent.size(), 1u);
  // The iteration path comes from the answer to the current-iteration request. In WIQL the
  // apostrophe is doubled, while the backslash is doubled only by JSON.
  EXPECT_EQ(sent[0].body,
            R"({"query":"SELECT [System.Id] FROM WorkItems WHERE [System.TeamProject] = 'Bob''s Team' AND )"
            R"([System.State] NOT IN ('Closed', 'Done', 'Removed', 'Completed', 'Cut') AND [System.AssignedTo] = @Me )"
            R"(AND [System.IterationPath] = 'Bob''s Team\\S1' ORDER BY [System.ChangedDate] DESC"})");
  std::vector<std::string> order;
  for (const auto& t : list->tickets) order.push_back(t.key);
  // Lower priority numbers come first, then the latest change: #2 has priority 1, #4 and #1 share
  // 2 with February before January, and #3 comes last for want of a priority despite its March
  // change.
  EXPECT_EQ(order, (std::vector<std::string>{"#2", "#4", "#1", "#3"}));
  EXPECT_EQ(list->tickets[0].category, "active");
  EXPECT_TRUE(list->tickets[0].sprint);
  EXPECT_TRUE(list->sprints);
  // The path given here is a prefix. All four items are of type Task, so one lookup of its states
  // serves them all.
  EXPECT_EQ(w.emu.requests_to("/acme/Bob%27s%20Team/_apis/wit/workitemtypes/").size(), 1u);

  // A negative id and a missing one are both dropped. That leaves no ids, so no batch request may
  // go out with an empty list.
  w.emu.on("POST", wiql_sent, {200, R"({"workItems": [{"id": -1}, {"url": "x"}]})"});
  w.emu.clear_requests();
  auto none = tracker_tickets("/p", false, false);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->tickets.empty());
  EXPECT_TRUE(w.emu.requests_to("/acme/Bob%27s%20Team/_apis/wit/workitems?").empty());
  EXPECT_EQ(to_compact(write_record(*none)), R"({"tickets":[],"sprints":true,"project":"Bob's Team"})");
}

}  // namespace
}  // namespace hk::trackers
