/*
 * Calls the settings and link commands directly and checks the returned view, the state in memory
 * and the files on disk. A successful save raises the version by one, while a read or a refused
 * command leaves it, so the tests use exact version numbers to tell whether something was saved.
 * Adding a saving call in the middle of a test therefore shifts the numbers expected after it.
 * Starting data is put straight into the locked state, which does not count as a save.
 */
#include "trackers/settings_commands.h"

#include <gtest/gtest.h>

#include "trackers/store_changes.h"
#include "trackers/tracker_world.h"

namespace hk::trackers {
namespace {

using hk::testing::TrackerWorld;

// Skips the connect step, so no server or token is needed. Only the id matters to these tests; the
// other fields are fillers.
void add_account(const std::string& id) {
  lock_trackers()->file.accounts.push_back(Account{id, "jira", "s", "https://s", "e", "n", "m", {}});
}

TEST(TrackerSettings, SetFolderBindsTrimsAndRemoves) {
  TrackerWorld w;
  add_account("jira:a.atlassian.net");
  // Outer spaces and closing slashes are cut, so "  /work/app//  " is stored as "/work/app" and "
  // ALP " as "ALP".
  auto bound = tracker_set_folder("  /work/app//  ", "jira:a.atlassian.net", "  ALP ");
  ASSERT_TRUE(bound) << bound.error();
  EXPECT_EQ(bound->json()["folders"], Json::parse(R"({"/work/app": {"account": "jira:a.atlassian.net", "project": "ALP"}})"));
  EXPECT_EQ(bound->json()["version"], 1);
  EXPECT_NE(w.trackers_json().find("\"/work/app\": {\n      \"account\": \"jira:a.atlassian.net\""), std::string::npos)
      << w.trackers_json();

  struct Case {
    const char* folder;
    std::optional<std::string> account, project;
    const char* error;  // null: succeeds
    bool bound_after;
  };
  // The rows run in order against the binding made above, and only the last one removes it. A lone
  // slash, a relative path and a blank one are refused before anything else is looked at. Account
  // ids are compared with case, so "JIRA:" does not find "jira:".
  const Case cases[] = {
      {"/", "jira:a.atlassian.net", "ALP", "Pick a folder first", true},
      {"work/app", "jira:a.atlassian.net", "ALP", "Pick a folder first", true},
      {"   ", std::nullopt, std::nullopt, "Pick a folder first", true},
      {"/work/app", "jira:other", "ALP", "This tracker is not connected", true},
      {"/work/app", "JIRA:a.atlassian.net", "ALP", "This tracker is not connected", true},
      {"/work/app", "jira:other", "   ", nullptr, false},  // a blank project removes without a look
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::uint64_t before = w.version();
    auto result = tracker_set_folder(c.folder, c.account, c.project);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      // A refused command must leave the version as it was, since nothing was saved.
      EXPECT_EQ(w.version(), before);
    } else {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(w.version(), before + 1);
    }
    EXPECT_EQ(lock_trackers()->file.folders.contains("/work/app"), c.bound_after);
  }
  // The last row removed the binding, so it is made again; the removal below then has to find it
  // by a path with a closing slash.
  ASSERT_TRUE(tracker_set_folder("/work/app", "jira:a.atlassian.net", "ALP"));
  auto removed = tracker_set_folder("/work/app/", "jira:a.atlassian.net", std::nullopt);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->json()["folders"], Json::object());
  auto nothing = tracker_set_folder("/never/bound", std::nullopt, std::nullopt);
  ASSERT_TRUE(nothing);  // saves even when there was nothing to remove
}

TEST(TrackerSettings, RulesAndPatternsTakeDefaultsForWhatIsMissing) {
  TrackerWorld w;
  Json view = get_trackers().json();
  EXPECT_EQ(view["version"], 0);
  EXPECT_EQ(view["rules"], Json::parse(R"({"start": true, "commit": true, "comments": true, "plan": false})"));
  EXPECT_EQ(w.version(), 0u);

  // With all four rules off, a true in the result can only come from the input or the defaults. It
  // shows that missing rules go back to their defaults and do not keep their stored values.
  lock_trackers()->file.rules = Rules{false, false, false, false};
  view = tracker_set_rules(read_record<Rules>(Json::parse(R"({"plan": true, "other": 1})")).value()).json();
  EXPECT_EQ(view["rules"], Json::parse(R"({"start": true, "commit": true, "comments": true, "plan": true})"));
  // A null is not the same as a missing field: it makes the whole record unreadable.
  EXPECT_FALSE(read_record<Rules>(Json::parse(R"({"plan": null})")));

  const std::string chars160(160, 'x');
  std::string wide;
  // Longer than 160 in bytes but not in characters, so it is kept only if the limit counts
  // characters.
  for (int i = 0; i < 100; ++i) wide += "\u00e9";  // 100 characters, 200 bytes
  struct Case {
    std::string branch, commit, want_branch, want_commit;
  };
  // A pattern of exactly 160 characters is kept, while 161 gives the default instead of a
  // shortened text. Empty and blank patterns give the default too.
  const Case cases[] = {
      {"  b/{key}  ", "", "b/{key}", "{key}: {title}"},
      {chars160, chars160 + "y", chars160, "{key}: {title}"},
      {wide, "   ", wide, "{key}: {title}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    view = tracker_set_patterns(Patterns{c.branch, c.commit}).json();
    EXPECT_EQ(view["patterns"]["branch"], c.want_branch);
    EXPECT_EQ(view["patterns"]["commit"], c.want_commit);
  }
  auto only_branch = read_record<Patterns>(Json::parse(R"({"branch": " mine "})")).value();
  // A marker value: if it came back, a missing commit pattern would be keeping the stored one
  // rather than taking the default.
  lock_trackers()->file.patterns.commit = "kept?";
  view = tracker_set_patterns(only_branch).json();
  EXPECT_EQ(view["patterns"], Json::parse(R"({"branch": "mine", "commit": "{key}: {title}"})"));
  // Five saves: one for the rules, three for the table and one for the branch alone.
  EXPECT_EQ(view["version"], 5);
}

TEST(TrackerLinks, UnlinkRemovesTheLinkRemembersTheOwnerAndKeeps500) {
  TrackerWorld w;
  {
    // The inner block lets go of the state before tracker_unlink needs it.
    auto state = lock_trackers();
    state->links.links["task:1"] = Link{"jira:a", "ALP-1", "u", "t", "s", "open", "task", "Task", 5};
    // The list is filled to its limit of 500, so adding "task:1" pushes out "old:0" and leaves
    // "old:1" in front.
    for (int i = 0; i < 500; ++i) state->links.unlinked.push_back("old:" + std::to_string(i));
    for (int i = 0; i < 30; ++i) push_link_event(*state, "jira:a", "ALP-1", "info", "line " + std::to_string(i));
  }
  Json view = tracker_unlink("task:1").json();
  EXPECT_FALSE(view["links"].contains("task:1"));
  const Json& events = view["events"]["jira:a|ALP-1"];
  ASSERT_EQ(events.size(), 30u);
  EXPECT_EQ(events[0]["k"], "info");
  EXPECT_EQ(events[0]["h"], "Unlinked from its card");
  EXPECT_EQ(events[29]["h"], "line 1");  // the oldest went
  ASSERT_EQ(view["unlinked"].size(), 500u);
  EXPECT_EQ(view["unlinked"][0], "old:1");
  EXPECT_EQ(view["unlinked"][499], "task:1");
  EXPECT_EQ(view["version"], 1);

  view = tracker_unlink("task:1").json();  // again: no history line, no second entry, still saved
  EXPECT_EQ(view["version"], 2);
  EXPECT_EQ(view["unlinked"].size(), 500u);
  EXPECT_EQ(view["unlinked"][0], "old:1");
  EXPECT_EQ(view["events"]["jira:a|ALP-1"][1]["h"], "line 29");
  // Reading the saved file back shows that the change reached the disk and not only the returned
  // view.
  auto links = parse_links_file(w.links_json());
  ASSERT_TRUE(links) << links.error();
  EXPECT_EQ(links->unlinked.back(), "task:1");
  EXPECT_FALSE(links->links.contains("task:1"));
}

TEST(TrackerLinks, NotedAddsTheCommentOnceAndALineEachTime) {
  TrackerWorld w;
  // A card without a link changes nothing: the version stays 0 and no links file is created.
  Json view = tracker_noted("task:none", "c1", "Ann").json();
  EXPECT_EQ(view["version"], 0);
  EXPECT_FALSE(std::filesystem::exists(w.dir / "links.json"));
  lock_trackers()->links.links["task:1"] = Link{"ado:acme", "#42", "u", "t", "s", "open", "task", "Task", 5};
  (void)tracker_noted("task:1", "c1", "Ann");
  // The same comment a second time is not listed twice under "added", yet it writes another
  // history line and saves again, which makes version 2.
  view = tracker_noted("task:1", "c1", "Ann").json();
  EXPECT_EQ(view["version"], 2);
  EXPECT_EQ(view["links"]["task:1"]["added"], Json::array({"c1"}));
  const Json& events = view["events"]["ado:acme|#42"];
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["h"], "Added Ann's comment as a ticked note");
  EXPECT_EQ(events[1]["h"], "Added Ann's comment as a ticked note");
}

}  // namespace
}  // namespace hk::trackers
