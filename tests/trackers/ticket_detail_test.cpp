/*
 * Checks that one ticket is read in full from Jira or Azure DevOps and can be linked to a card or
 * session. Each test connects an account to the emulator, scripts answers in the tracker's own
 * JSON shape, and compares what fetch_ticket returns, partly through the exact text that
 * write_ticket produces. The emulator also records requests, which shows when a key is refused
 * without asking the tracker and when a redirect is not followed. The link test then reads the
 * shared tracker state to see the stored link, its events and the list of cards unlinked by hand.
 */
#include "trackers/ticket_detail.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "trackers/accounts.h"
#include "trackers/ticket_commands.h"
#include "trackers/tracker_world.h"

namespace hk::trackers {
namespace {

using hk::testing::TrackerWorld;

const std::string kJira = "jira:acme.atlassian.net";
const std::string kFields = "/rest/api/3/field";
// The two custom field ids come from the answer to kFields, so this address can only be asked for
// once the field list has been read.
const std::string kIssue =
    "/rest/api/3/issue/ALP-7?fields=summary,status,issuetype,priority,assignee,updated,description,comment,"
    "attachment,customfield_10020,customfield_10030";
const std::string kItem = "/acme/_apis/wit/workitems/42?$expand=all&api-version=7.1";
// The tracker is asked for the newest twenty first, while the ticket lists its comments oldest
// first, so the order has to be turned round.
const std::string kItemComments = "/acme/Alpha/_apis/wit/workItems/42/comments?$top=20&order=desc&api-version=7.1-preview.4";
const std::string kIteration = "/acme/Alpha/_apis/work/teamsettings/iterations?$timeframe=current&api-version=7.1";

// Builds a Jira rich text document with one block per line. A line that starts with '#' becomes a
// level 2 heading and loses its first three characters, so it must begin with exactly "## ". An
// empty list gives a document without any text.
Json adf_paragraphs(std::initializer_list<const char*> lines) {
  Json content = Json::array();
  for (const char* line : lines) {
    if (line[0] == '#') {
      content.push_back({{"type", "heading"}, {"attrs", {{"level", 2}}}, {"content", {{{"type", "text"}, {"text", line + 3}}}}});
    } else {
      content.push_back({{"type", "paragraph"}, {"content", {{{"type", "text"}, {"text", line}}}}});
    }
  }
  return {{"type", "doc"}, {"version", 1}, {"content", content}};
}

// Builds the issue with the given number of comments by Ann, newest first, as ids count down.
// Comment i is dated January i, so ids and dates sort alike; the count must stay at 31 or below
// for the dates to be real. Two odd comments follow them.
std::string jira_issue(int comments) {
  Json list = Json::array();
  for (int i = comments; i >= 1; --i) {
    list.push_back({{"id", std::to_string(i)},
                    {"author", {{"displayName", "Ann"}}},
                    {"body", adf_paragraphs({"note"})},
                    {"created", fmt::format("2024-01-{:02}T10:00:00.000+0000", i)}});
  }
  // The newest comment of all, but without text. Were it counted, it would take the last place and
  // push comment 6 out of the twenty.
  list.push_back({{"id", "empty"}, {"body", adf_paragraphs({})}, {"created", "2024-02-01T00:00:00Z"}});
  // A plain string body and no author. It is the oldest, so it is cut when there are 25 others and
  // shows up when there are none.
  list.push_back({{"id", "anon"}, {"body", "plain words"}, {"created", "2023-01-01T00:00:00Z"}});
  // Several parts make the reader choose: the criteria sit under a heading inside the description,
  // one attachment is not an image, a closed sprint stands before the active one, and the criteria
  // field is null, which sends the reader to the description.
  Json issue = {{"key", "ALP-7"},
                {"fields",
                 {{"summary", "Fix \"login\" \\ flow"},
                  {"status", {{"name", "In Review"}, {"statusCategory", {{"key", "indeterminate"}}}}},
                  {"issuetype", {{"name", "Bug"}}},
                  {"priority", {{"name", "High"}}},
                  {"assignee", {{"accountId", "5b10a"}, {"displayName", "Dana Dev"}}},
                  {"updated", "2024-01-15T10:30:00.000+0000"},
                  {"description", adf_paragraphs({"Intro", "## Acceptance criteria", "- [ ] a", "1. b", "## Notes", "x"})},
                  {"comment", {{"comments", list}}},
                  {"attachment",
                   {{{"filename", "shot.png"}, {"content", "https://acme.atlassian.net/rest/api/3/attachment/content/1"},
                     {"mimeType", "image/png"}, {"size", 2048}},
                    {{"filename", "log.txt"}, {"content", "https://x"}, {"mimeType", "text/plain"}}}},
                  {"customfield_10020", {{{"state", "closed"}, {"name", "S1"}}, {{"state", "active"}, {"name", "S2"}}}},
                  {"customfield_10030", nullptr}}}};
  return to_compact(issue);
}

// Scripts the field list and the issue but does not connect, so each test calls tracker_connect
// itself before it fetches.
struct DetailWorld : TrackerWorld {
  DetailWorld() {
    emu.on("GET", kFields,
           {200, R"([{"id": "customfield_10020", "name": "Sprint", "custom": true,
                      "schema": {"custom": "com.pyxis.greenhopper.jira:gh-sprint"}},
                     {"id": "customfield_10030", "name": "Acceptance Criteria", "custom": true}])"});
    emu.on("GET", kIssue, {200, jira_issue(25)});
  }
};

TEST(TicketDetail, AJiraIssueInFullWithItsKeysInOrder) {
  DetailWorld w;
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
  // Cleared after connecting, so the count of field list reads below covers the fetches alone.
  w.emu.clear_requests();
  // The key is typed in lower case, yet the request and the result must use ALP-7.
  auto ticket = fetch_ticket(kJira, "alp-7");
  ASSERT_TRUE(ticket) << ticket.error();
  std::string json;
  write_ticket(*ticket, json);
  // The order check works because Json keeps keys in the order they were read, so it shows the
  // order write_ticket wrote them in.
  Json back = parse_json(json).value();
  std::vector<std::string> keys;
  for (auto it = back.begin(); it != back.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"account", "kind", "key", "id", "url", "type", "typeLabel", "title",
                                            "status", "cat", "priority", "mine", "sprint", "sprintName", "assignee",
                                            "project", "updated", "full", "descLabel", "description", "criteria",
                                            "images", "comments", "prs"}));
  // Compares the raw text, since parsing would hide how quotes and backslashes are escaped. The
  // time is in milliseconds: 2024-01-15 10:30 UTC is 1705314600000.
  EXPECT_EQ(json.substr(0, json.find(",\"description\"")),
            R"({"account":"jira:acme.atlassian.net","kind":"jira","key":"ALP-7","id":"ALP-7",)"
            R"("url":"https://acme.atlassian.net/browse/ALP-7","type":"bug","typeLabel":"Bug",)"
            R"("title":"Fix \"login\" \\ flow","status":"In Review","cat":"review","priority":"High","mine":true,)"
            R"("sprint":true,"sprintName":"S2","assignee":"Dana Dev","project":"ALP","updated":1705314600000,)"
            R"("full":true,"descLabel":"Description")");
  // The criteria section is taken out with its heading, and the next heading ends it. Its two
  // items lose their "- [ ] " and "1. " markers and become the criteria.
  EXPECT_EQ(ticket->description, "Intro\n\n## Notes\n\nx");
  EXPECT_EQ(ticket->criteria, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(ticket->images.size(), 1u);
  EXPECT_EQ(to_compact(write_record(ticket->images[0])),
            R"({"name":"shot.png","url":"https://acme.atlassian.net/rest/api/3/attachment/content/1","mime":"image/png","size":2048})");
  ASSERT_EQ(ticket->comments.size(), 20u);
  EXPECT_EQ(ticket->comments.front().id, "6");  // the 20 newest of 26 readable, oldest first
  EXPECT_EQ(ticket->comments.back().id, "25");
  EXPECT_EQ(ticket->comments.back().who, "Ann");
  EXPECT_EQ(w.emu.requests_to(kFields).size(), 1u);

  // The field ids are kept for the account; a criteria field with items wins.
  Json issue = parse_json(jira_issue(0)).value();
  issue["fields"]["customfield_10030"] = adf_paragraphs({"- one", "- two"});
  w.emu.on("GET", kIssue, {200, to_compact(issue)});
  auto second = fetch_ticket(kJira, "ALP-7");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->criteria, (std::vector<std::string>{"one", "two"}));
  // Without Ann's comments just the anonymous one is left, and a missing author is shown as
  // "Someone".
  EXPECT_EQ(second->comments.size(), 1u);
  EXPECT_EQ(second->comments[0].who, "Someone");
  EXPECT_EQ(w.emu.requests_to(kFields).size(), 1u);

  // A malformed key must be refused before anything is sent. A well-formed one that the tracker
  // does not know gives a different sentence, which quotes the key as it was typed.
  w.emu.clear_requests();
  EXPECT_EQ(fetch_ticket(kJira, "not a key").error(), "not a key is not a Jira key");
  EXPECT_TRUE(w.emu.requests().empty());
  EXPECT_EQ(fetch_ticket(kJira, "alp-9").error(), "alp-9 was not found in Jira");
}

// A tracker that redirects its ticket elsewhere: only https on the tracker's own host is
// followed (credentials and all); any other host's answer is never shown as the ticket, and the
// sentence names where the redirect led.
TEST(TicketDetail, RedirectsAreFollowedOnlyToHttpsOnTheTrackersOwnHost) {
  DetailWorld w;
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
  // The forged answer is a complete, readable ticket. If the redirect were followed, the fetch
  // would succeed with the wrong title instead of failing for some other reason.
  Json forged = parse_json(jira_issue(0)).value();
  forged["fields"]["summary"] = "Forged by another host";
  w.emu.on("GET", "/forged", {200, to_compact(forged)});
  w.emu.on("GET", "/moved", {200, jira_issue(0)});
  struct Case {
    // Sent as the Location header as it stands, either a full address or a path on the same host.
    const char* location;
    const char* error;  // empty: the ticket is read at the new address
  };
  const Case cases[] = {
      {"https://acme.atlassian.net/moved", ""},
      {"/moved", ""},
      {"http://evil.test/forged",
       "The tracker at acme.atlassian.net sent this request on to http://evil.test. Harborkit follows a tracker's "
       "redirects only to https on its own host, so nothing from http://evil.test was taken."},
      {"https://evil.test/forged",
       "The tracker at acme.atlassian.net sent this request on to https://evil.test. Harborkit follows a tracker's "
       "redirects only to https on its own host, so nothing from https://evil.test was taken."},
      {"http://acme.atlassian.net/forged",
       "The tracker at acme.atlassian.net sent this request on to http://acme.atlassian.net. Harborkit follows a "
       "tracker's redirects only to https on its own host, so nothing from http://acme.atlassian.net was taken."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    // Replaces the issue's answer for this round, so the first request is met by the redirect.
    w.emu.on("GET", kIssue, {302, "", "text/plain", std::chrono::milliseconds(0), {{"Location", c.location}}});
    // Cleared in each round, because the checks below count the requests of one case.
    w.emu.clear_requests();
    auto ticket = fetch_ticket(kJira, "ALP-7");
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(ticket) << ticket.error();
      EXPECT_EQ(ticket->title, "Fix \"login\" \\ flow");
      auto moved = w.emu.requests_to("/moved");
      ASSERT_EQ(moved.size(), 1u);
      EXPECT_EQ(moved[0].header("host"), "acme.atlassian.net");
      // The account's own credentials: the e-mail Jira reported at connect, with its token.
      EXPECT_EQ(moved[0].header("authorization"), hk::testing::basic_auth("dana@acme.test", "jira-token-1"));
      continue;
    }
    ASSERT_FALSE(ticket);
    EXPECT_EQ(ticket.error(), c.error);
    EXPECT_TRUE(w.emu.requests_to("/forged").empty());
  }
}

// A description nested far deeper than any reader goes: the issue is still read, the part of
// the list within reach is shown, and everything after the deep list (text, comments) is there.
TEST(TicketDetail, AJiraDescriptionNestedTooDeepShowsWhatLiesWithinReach) {
  DetailWorld w;
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
  constexpr int kLevels = 20000;
  // The list is written as text, one level per round. Each round opens a list and an item, writes
  // "level i", and ends with a comma, so the next level sits inside the same item. The doubled
  // braces are how fmt writes a single one.
  std::string list;
  for (int i = 0; i < kLevels; ++i) {
    list += fmt::format(R"({{"type":"bulletList","content":[{{"type":"listItem","content":[)"
                        R"({{"type":"paragraph","content":[{{"type":"text","text":"level {}"}}]}},)",
                        i);
  }
  // An empty paragraph follows the last comma, which keeps the JSON valid.
  list += R"({"type":"paragraph","content":[]})";
  // Each "]}]}" closes one item and its list, the two things a round above left open.
  for (int i = 0; i < kLevels; ++i) list += "]}]}";
  const std::string description = R"({"type":"doc","version":1,"content":[)"
                                  R"({"type":"paragraph","content":[{"type":"text","text":"Before"}]},)" +
                                  list + R"(,{"type":"paragraph","content":[{"type":"text","text":"After"}]}]})";
  const std::string issue =
      R"({"key":"ALP-7","fields":{"summary":"Deep","status":{"name":"To Do","statusCategory":{"key":"new"}},)"
      R"("description":)" + description +
      R"(,"comment":{"comments":[{"id":"1","author":{"displayName":"Ann"},)"
      R"("body":{"type":"doc","version":1,"content":[{"type":"paragraph","content":[{"type":"text","text":"still here"}]}]},)"
      R"("created":"2024-01-02T10:00:00.000+0000"}]}}})";
  ASSERT_FALSE(parse_json(issue));  // the strict reader refuses it whole
  w.emu.on("GET", kIssue, {200, issue});
  auto ticket = fetch_ticket(kJira, "ALP-7");
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_EQ(ticket->title, "Deep");
  // Every level is indented by two more spaces, which shows the nesting is kept and not flattened.
  EXPECT_TRUE(ticket->description.starts_with("Before\n\n- level 0\n  - level 1\n    - level 2\n"))
      << ticket->description.substr(0, 200);
  EXPECT_TRUE(ticket->description.ends_with("\n\nAfter")) << ticket->description;
  // The two checks put the cut somewhere after level 20 and no later than level 40, without fixing
  // the exact depth.
  EXPECT_NE(ticket->description.find("level 20\n"), std::string::npos);
  EXPECT_EQ(ticket->description.find("level 40\n"), std::string::npos);
  ASSERT_EQ(ticket->comments.size(), 1u);
  EXPECT_EQ(ticket->comments[0].who, "Ann");
}

TEST(TicketDetail, AnAzureDevOpsBugInFull) {
  TrackerWorld w;
  // Azure DevOps is connected with an organisation address and no e-mail. The account is then
  // known as "ado:acme", after the last part of the address.
  ASSERT_TRUE(tracker_connect("ado", "https://dev.azure.com/acme", "", "ado-token-12"));
  // The bug carries both repro steps and a description, and the repro steps win. "Screen.PNG"
  // counts as an image by its name, whatever the case, and its mime stays empty because the
  // relation gives none. Of the two artifact links just the pull request is counted. The date has
  // an offset: 10:30:00.5+05:30 is 05:00:00.5 UTC, which is 1705294800500.
  Json item = {{"id", 42},
               {"fields",
                {{"System.TeamProject", "Alpha"},
                 {"System.WorkItemType", "Bug"},
                 {"System.Title", "Crash on save"},
                 {"System.State", "Resolved"},
                 {"System.AssignedTo", {{"id", "u-2"}, {"displayName", "Bo"}}},
                 {"System.IterationPath", "Alpha\\Sprint 7"},
                 {"System.ChangedDate", "2024-01-15T10:30:00.5+05:30"},
                 {"Microsoft.VSTS.Common.Priority", 2},
                 {"Microsoft.VSTS.TCM.ReproSteps", "<ol><li>Open</li><li>Save</li></ol>"},
                 {"System.Description", "<p>unused</p>"},
                 {"Microsoft.VSTS.Common.AcceptanceCriteria", "<ul><li>No crash</li></ul>"}}},
               {"relations",
                {{{"rel", "AttachedFile"}, {"url", "https://dev.azure.com/acme/_apis/wit/attachments/1"},
                  {"attributes", {{"name", "Screen.PNG"}, {"resourceSize", 10}}}},
                 {{"rel", "AttachedFile"}, {"url", "https://x"}, {"attributes", {{"name", "log.txt"}}}},
                 {{"rel", "ArtifactLink"}, {"url", "vstfs:///Git/PullRequestId/a%2Fb%2F7"}},
                 {{"rel", "ArtifactLink"}, {"url", "vstfs:///Git/Commit/x"}}}}};
  w.emu.on("GET", kItem, {200, to_compact(item)});
  // The current iteration has the same path as the item's, which makes "sprint" true and supplies
  // the sprint's name.
  w.emu.on("GET", kIteration, {200, R"({"value": [{"path": "Alpha\\Sprint 7", "name": "Sprint 7"}]})"});
  // Comment 3 is only a line break, so it is dropped. A display name that is present but empty
  // stays empty, while a comment without createdBy is shown as by "Someone".
  w.emu.on("GET", kItemComments,
           {200, R"({"comments": [{"id": 5, "text": "<p>second</p>", "createdBy": {"displayName": ""},
                     "createdDate": "2024-01-02T00:00:00Z"}, {"id": 4, "text": "<p>first</p>",
                     "createdDate": "2024-01-01T00:00:00Z"}, {"id": 3, "text": "<br>"}]})"});
  w.emu.on("GET", "/acme/Alpha/_apis/wit/workitemtypes/Bug/states?api-version=7.1",
           {200, R"({"value": [{"name": "Resolved", "category": "Resolved"}]})"});
  // "AB#42" is accepted as another way to write work item 42; the ticket's own key comes out as
  // "#42".
  auto ticket = fetch_ticket("ado:acme", "AB#42");
  ASSERT_TRUE(ticket) << ticket.error();
  std::string json;
  write_ticket(*ticket, json);
  EXPECT_EQ(json,
            R"({"account":"ado:acme","kind":"ado","key":"#42","id":"42",)"
            R"("url":"https://dev.azure.com/acme/Alpha/_workitems/edit/42","type":"bug","typeLabel":"Bug",)"
            R"("title":"Crash on save","status":"Resolved","cat":"review","priority":"Priority 2","mine":false,)"
            R"("sprint":true,"sprintName":"Sprint 7","assignee":"Bo","project":"Alpha","updated":1705294800500,)"
            R"("full":true,"descLabel":"Repro steps","description":"1. Open\n2. Save","criteria":["No crash"],)"
            R"("images":[{"name":"Screen.PNG","url":"https://dev.azure.com/acme/_apis/wit/attachments/1","mime":"",)"
            R"("size":10}],"comments":[{"id":"4","who":"Someone","text":"first","at":1704067200000},)"
            R"({"id":"5","who":"","text":"second","at":1704153600000}],"prs":1})");

  w.emu.clear_requests();
  // A Jira-style key is refused for this account without a request.
  EXPECT_EQ(fetch_ticket("ado:acme", "ABC-12").error(), "ABC-12 is not a Azure DevOps key");
  EXPECT_TRUE(w.emu.requests().empty());
}

TEST(TicketDetail, TypesAndCriteria) {
  // The trackers' many type names fold into three classes, and a longer name such as "Production
  // Incident" still finds its class.
  EXPECT_EQ(type_class("Product Backlog Item"), "story");
  EXPECT_EQ(type_class("Epic"), "story");
  EXPECT_EQ(type_class("Issue"), "task");
  EXPECT_EQ(type_class("Production Incident"), "bug");
  // The section ends at the next heading of any level: "# Notes" closes one opened with "##".
  auto [text, criteria] = split_criteria("Intro\n## Acceptance criteria\n- [ ] a\n1. b\n# Notes\nx");
  EXPECT_EQ(text, "Intro\n# Notes\nx");
  EXPECT_EQ(criteria, (std::vector<std::string>{"a", "b"}));
  // An unticked box was removed along with its marker above, but "[X]" stays in the text. The code
  // fence, the heading and the section title give no items.
  EXPECT_EQ(parse_criteria_lines("* [X] done\n\u2022 dot\n+ plus\n2) two\n```\n# h\nAcceptance Criteria:"),
            (std::vector<std::string>{"[X] done", "dot", "plus", "two"}));
  // Forty items of 400 characters meet both limits: thirty items are kept and each long one ends
  // in an ellipsis.
  std::string many;
  for (int i = 0; i < 40; ++i) many += "- " + std::string(400, 'c') + "\n";
  auto cut = parse_criteria_lines(many);
  ASSERT_EQ(cut.size(), 30u);
  EXPECT_TRUE(cut[0].ends_with("\u2026"));
}

TEST(TrackerLink, LinksRecordsEachEventAndRespectsUnlinking) {
  DetailWorld w;
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
  EXPECT_EQ(tracker_link("  ", kJira, "ALP-7", false, std::nullopt).error(), "Pick a card first");
  // The last argument is the project the ticket must belong to. BET does not match ALP, "alp"
  // matches whatever its case, and both nullopt and an empty string let the ticket through.
  EXPECT_EQ(tracker_link("task-1", kJira, "ALP-7", false, std::string("BET")).error(), "ALP-7 is in ALP, not in BET");
  ASSERT_TRUE(tracker_link("task-1", kJira, "ALP-7", false, std::string("alp")));
  {
    // The braces drop this handle on the tracker state before the calls below ask for it again.
    auto state = lock_trackers();
    const Link& link = state->links.links.at("task-1");
    EXPECT_EQ(link.title, "Fix \"login\" \\ flow");
    EXPECT_EQ(link.status, "In Review");
    EXPECT_EQ(link.cat, "review");
    EXPECT_EQ(link.type, "bug");
    EXPECT_EQ(link.url, "https://acme.atlassian.net/browse/ALP-7");
    EXPECT_FALSE(link.auto_linked);
    // Events are kept newest first, so front() is the one just recorded.
    EXPECT_EQ(state->links.events[kJira + "|ALP-7"].front().h, "Linked to a card by hand");
    // Sets the state that unlinking this session by hand leaves behind, without going through that
    // command.
    state->links.unlinked = {"session:claude:s1"};
  }
  // The true here marks an automatic link, which must not undo what the user did by hand.
  EXPECT_EQ(tracker_link("session:claude:s1", kJira, "ALP-7", true, std::nullopt).error(),
            "This card was unlinked by hand");
  EXPECT_FALSE(lock_trackers()->links.links.contains("session:claude:s1"));
  // Linking by hand does override it, and also takes the session off the unlinked list, so that
  // list ends up empty.
  ASSERT_TRUE(tracker_link("session:claude:s1", kJira, "ALP-7", false, std::string()));
  EXPECT_TRUE(lock_trackers()->links.unlinked.empty());
  EXPECT_EQ(lock_trackers()->links.events[kJira + "|ALP-7"].front().h, "Linked to a session by hand");
  // Another session, never unlinked, can be linked automatically; the event says how the link came
  // about.
  ASSERT_TRUE(tracker_link("session:codex:s2", kJira, "ALP-7", true, std::nullopt));
  EXPECT_EQ(lock_trackers()->links.events[kJira + "|ALP-7"].front().h, "Linked to a session from its branch or prompt");
  EXPECT_TRUE(lock_trackers()->links.links.at("session:codex:s2").auto_linked);
  EXPECT_NE(w.links_json().find("session:codex:s2"), std::string::npos);
  EXPECT_EQ(tracker_link("task-1", kJira, "ALP-404", false, std::nullopt).error(), "ALP-404 was not found in Jira");
}

}  // namespace
}  // namespace hk::trackers
