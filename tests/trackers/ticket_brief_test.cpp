/*
 * Checks how a ticket becomes a short written brief: the ticket is read from an emulated Jira,
 * turned into a prompt, given to a fake agent program found on the login path, and the answer is
 * parsed, cleaned and kept with the links. BriefWorld holds the connected account and the folder
 * where the fakes record their runs, so a test can compare the exact prompt and count the runs. A
 * test sets HK_FAKE_ANSWER and picks the installed agents before it asks for a brief. The last
 * test calls the cleaning and prompt functions directly.
 */
#include "trackers/ticket_brief.h"

#include <gtest/gtest.h>

#include "core/process.h"
#include "support/fake_programs.h"
#include "trackers/accounts.h"
#include "trackers/tracker_world.h"

namespace hk::trackers {
namespace {

using hk::testing::TrackerWorld;

const std::string kJira = "jira:acme.atlassian.net";
// The world answers the field list with an empty array, so no custom field ids follow "attachment"
// in this query.
const std::string kIssue =
    "/rest/api/3/issue/ALP-7?fields=summary,status,issuetype,priority,assignee,updated,description,comment,attachment";
// An answer full of things to tidy: prose around the object, an unknown key, a line break in the
// summary and list markers. " - Fix  the\nlogin " must come out as "Fix the login", "1. Open the
// form" loses its number, and the blank item is dropped.
const std::string kGood =
    R"(Here it is: {"summary": " - Fix  the\nlogin ", "todo": ["1. Open the form", "- Save", "• Check", "123. Step", "  "],)"
    R"( "test": ["Sign in", "See the home page"], "extra": 1} Done)";

struct BriefWorld : TrackerWorld {
  std::filesystem::path rec;
  BriefWorld() {
    ignore_sigpipe();
    EXPECT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
    emu.on("GET", "/rest/api/3/field", {200, "[]"});
    Json comments = Json::array();
    // Twelve comments go in so that the prompt's limit of eight shows: c9 to c12 must not appear
    // in it.
    for (int i = 1; i <= 12; ++i) comments.push_back({{"author", {{"displayName", "Ann"}}}, {"body", "c" + std::to_string(i)}});
    Json criteria = Json::array();
    emu.on("GET", kIssue,
           {200, to_compact(Json{{"key", "ALP-7"},
                                 {"fields",
                                  {{"summary", "Login fails"},
                                   {"status", {{"name", "To Do"}}},
                                   {"issuetype", {{"name", "Bug"}}},
                                   {"description", "  Steps here  "},
                                   {"comment", {{"comments", comments}}},
                                   {"attachment",
                                    {{{"filename", "a.png"}, {"content", "https://x"}, {"mimeType", "image/png"}}}}}}})});
    rec = home.root() / "rec";
    std::filesystem::create_directories(rec);
    home.set_env("HK_FAKE_DIR", rec.string());
    // Drops the requests made while connecting, so a test sees just its own.
    emu.clear_requests();
  }
  // Each call links the agents into a new folder (bin1, bin2 and so on) and puts that on the login
  // path, so an agent from an earlier call is no longer found.
  void agents(std::vector<std::pair<std::string, std::string>> links) {
    auto bin = hk::testing::link_fakes(home, "bin" + std::to_string(++bins), links);
    hk::testing::set_login_path(bin.string() + ":/usr/bin:/bin");
  }
  // Counts recorded runs by their .argv files, over the whole life of the world; compare with an
  // earlier count to see new ones.
  std::size_t runs(const std::string& agent) { return hk::testing::files_like(rec, agent + "-", ".argv").size(); }
  int bins = 0;
};

TEST(TrackerBrief, AsksClaudeReadsTheAnswerStrictlyAndKeepsIt) {
  BriefWorld w;
  w.agents({{"claude", "claude"}, {"codex", "codex"}});
  w.home.set_env("HK_FAKE_ANSWER", kGood);
  // The last argument asks for a fresh brief. With false a kept one may answer, but none exists
  // yet, so the agent runs.
  auto brief = tracker_brief(kJira, "ALP-7", false);
  ASSERT_TRUE(brief) << brief.error();
  EXPECT_EQ(brief->summary, "Fix the login");
  EXPECT_EQ(brief->todo, (std::vector<std::string>{"Open the form", "Save", "Check", "123. Step"}));
  EXPECT_EQ(brief->test, (std::vector<std::string>{"Sign in", "See the home page"}));
  EXPECT_EQ(brief->by, "claude");
  EXPECT_NE(w.links_json().find("Open the form"), std::string::npos);
  auto stdin_files = hk::testing::files_like(w.rec, "claude-", ".stdin");
  ASSERT_EQ(stdin_files.size(), 1u);
  std::string prompt = hk::testing::read_text(stdin_files[0]);
  // The whole prompt is compared. The issue has no priority and no criteria, so the status line
  // holds just "To Do" and no criteria heading appears.
  std::string expected(kBriefInstructions);
  expected += "Jira Bug ALP-7: Login fails\nStatus: To Do\n\nDescription:\nSteps here\n";
  expected += "\n1 images are attached to the ticket (not shown here).\n\nComments:\n";
  for (int i = 1; i <= 8; ++i) expected += "- Ann: c" + std::to_string(i) + "\n";
  EXPECT_EQ(prompt, expected);
  auto argv = hk::testing::read_argv(hk::testing::files_like(w.rec, "claude-", ".argv")[0]);
  EXPECT_NE(std::find(argv.begin(), argv.end(), "haiku"), argv.end());

  // Kept: answered again with no request and no agent run.
  w.emu.clear_requests();
  // Two objects are an unusable answer, so success here can only come from the kept brief.
  w.home.set_env("HK_FAKE_ANSWER", "{} {}");
  auto cached = tracker_brief(kJira, "ALP-7", false);
  ASSERT_TRUE(cached);
  EXPECT_EQ(*cached, *brief);
  EXPECT_TRUE(w.emu.requests().empty());
  EXPECT_EQ(w.runs("claude"), 1u);

  // Asked again: an unusable answer fails and leaves the kept brief as it was.
  for (std::string bad : {R"({"summary": "a"} {"summary": "b"})", R"({"summary": "only"})",
                          R"({"summary": "x", "todo": [], "test": ["  "]})", R"({"summary": 1, "todo": ["a"]})",
                          R"({"summary": "x", "summary": "y", "todo": ["a"]})", "no braces", "} {"}) {
    SCOPED_TRACE(bad);
    w.home.set_env("HK_FAKE_ANSWER", bad);
    EXPECT_EQ(tracker_brief(kJira, "ALP-7", true).error(), "Claude did not write an overview. Try again");
  }
  EXPECT_EQ(lock_trackers()->links.briefs.at(kJira + "|ALP-7"), *brief);
  w.home.set_env("HK_FAKE_ANSWER", R"({"summary": "New one", "test": ["t"]})");
  auto again = tracker_brief(kJira, "ALP-7", true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->summary, "New one");
  // One list with an item is enough; the missing one comes back empty.
  EXPECT_TRUE(again->todo.empty());
}

TEST(TrackerBrief, CodexWhenClaudeIsMissingAndEachFailure) {
  BriefWorld w;
  w.home.set_env("HK_FAKE_ANSWER", kGood);
  w.agents({{"codex", "codex"}});
  // This test passes true throughout, so a kept brief cannot hide a failure.
  auto by_codex = tracker_brief(kJira, "ALP-7", true);
  ASSERT_TRUE(by_codex) << by_codex.error();
  EXPECT_EQ(by_codex->by, "codex");
  w.home.set_env("HK_FAKE_ANSWER", "nothing");
  EXPECT_EQ(tracker_brief(kJira, "ALP-7", true).error(), "Codex did not write an overview. Try again");

  w.agents({});
  EXPECT_EQ(tracker_brief(kJira, "ALP-7", true).error(), "Claude Code or Codex is needed to write an overview");

  w.agents({{"claude", "claude"}, {"codex", "codex"}});
  w.home.set_env("HK_FAKE_MODE", "fail");
  // Codex is installed here, yet a failing Claude must not fall back to it, so its run count has
  // to stay the same.
  std::size_t codex_runs = w.runs("codex");
  EXPECT_EQ(tracker_brief(kJira, "ALP-7", true).error(), "claude failed: Error: quota");
  EXPECT_EQ(w.runs("codex"), codex_runs);

  EXPECT_EQ(tracker_brief(kJira, "nope", true).error(), "nope is not a Jira key");
}

TEST(TrackerBrief, CleaningAndThePromptsCuts) {
  // Several markers in a row are all removed. A number counts as a marker with two digits ("12)")
  // but not with three, and "1.x" stays because no space follows the dot.
  EXPECT_EQ(clean_brief_text("  *-\u2022 12) two  words\t"), "two words");
  EXPECT_EQ(clean_brief_text("123. Step"), "123. Step");
  EXPECT_EQ(clean_brief_text("1.x"), "1.x");
  std::vector<std::string> nine;
  // Item 1 cleans to nothing and does not use up a place, so the six kept are items 0, 2, 3, 4, 5
  // and 6.
  for (int i = 0; i < 9; ++i) nine.push_back(i == 1 ? " - " : "item " + std::to_string(i));
  EXPECT_EQ(clean_brief_list(nine, 6).size(), 6u);
  EXPECT_EQ(clean_brief_list(nine, 6).back(), "item 6");
  // The cut text is 240 characters long with the ellipsis included: 239 plus one.
  EXPECT_EQ(clean_brief_list({std::string(300, 'x')}, 6)[0], std::string(239, 'x') + "\u2026");

  Ticket t;
  t.kind = "ado";
  t.type_label = "Task";
  t.key = "#4";
  t.title = "T";
  t.priority = "Priority 2";
  // Twenty-five criteria against a limit of twenty: c19 is the last one in the prompt.
  for (int i = 0; i < 25; ++i) t.criteria.push_back("c" + std::to_string(i));
  std::string prompt = brief_prompt(t);
  EXPECT_NE(prompt.find("Azure DevOps Task #4: T\nStatus: Priority 2\n\nAcceptance criteria:\n- c0\n"), std::string::npos);
  EXPECT_NE(prompt.find("- c19\n"), std::string::npos);
  EXPECT_EQ(prompt.find("- c20\n"), std::string::npos);
  // With just a key, the empty type label leaves two spaces after "Jira", and the status and
  // description parts are left out.
  Ticket bare;
  bare.key = "A-1";
  EXPECT_EQ(brief_prompt(bare), std::string(kBriefInstructions) + "Jira  A-1: \n");
}

}  // namespace
}  // namespace hk::trackers
