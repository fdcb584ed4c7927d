/*
 * Feeds JSON text to parse_trackers_file and parse_links_file and checks the records that come
 * out, from absent fields and repeated keys to values of the wrong type. Records are also written
 * as pretty JSON and parsed again, and two readers, parse_record and parse_record_fast, run over
 * the same texts to show that they accept and refuse alike. The tests work on string literals and
 * local records alone, with no file and no shared store, so they do not depend on their order.
 */
#include "trackers/tracker_records.h"

#include <gtest/gtest.h>

namespace hk::trackers {
namespace {

TEST(TrackerRecords, MissingOrEmptyTrackersFileGivesTheDefaults) {
  auto file = parse_trackers_file("{}");
  ASSERT_TRUE(file) << file.error();
  EXPECT_TRUE(file->accounts.empty());
  EXPECT_TRUE(file->folders.empty());
  // The last flag is plan, as the next test shows by setting it alone, so plan is the one rule
  // that stays off until the file turns it on.
  EXPECT_EQ(file->rules, (Rules{true, true, true, false}));
  EXPECT_EQ(file->patterns.branch, "feature/{key}-{slug}");
  EXPECT_EQ(file->patterns.commit, "{key}: {title}");
}

TEST(TrackerRecords, PartialRecordsKeepTheirOwnDefaults) {
  // A present field wins even when it is empty, so branch becomes "" while the absent commit keeps
  // its default. The path /a occurs twice and the second object replaces the first without
  // merging: project P is gone and the folder ends as {"y", ""}.
  auto file = parse_trackers_file(R"({"rules": {"plan": true}, "patterns": {"branch": ""},
    "folders": {"/a": {"account": "x", "project": "P"}, "/a": {"account": "y"}}, "other": null})");
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->rules, (Rules{true, true, true, true}));
  EXPECT_EQ(file->patterns.branch, "");
  EXPECT_EQ(file->patterns.commit, "{key}: {title}");
  ASSERT_EQ(file->folders.size(), 1u);
  EXPECT_EQ(file->folders.at("/a"), (Folder{"y", ""}));
}

TEST(TrackerRecords, LinksLoadWithDefaultsAndDropUnknownKeys) {
  // The time -1 is accepted as it stands, while the unknown field extra is dropped on load and so
  // cannot reappear when the link is written again.
  auto links = parse_links_file(R"({"links": {"task:1": {"account": "jira:a", "key": "AB-1", "extra": 5, "at": -1}},
    "events": {"jira:a|AB-1": [{"k": "info", "h": "x", "at": 3}]}, "unlinked": ["task:2"],
    "briefs": {"jira:a|AB-1": {"summary": "s", "todo": ["t"]}}})");
  ASSERT_TRUE(links) << links.error();
  const Link& l = links->links.at("task:1");
  EXPECT_EQ(l.account, "jira:a");
  EXPECT_EQ(l.key, "AB-1");
  EXPECT_EQ(l.at, -1);
  EXPECT_FALSE(l.auto_linked);
  EXPECT_FALSE(l.posted);
  EXPECT_TRUE(l.added.empty());
  EXPECT_EQ(links->events.at("jira:a|AB-1"), (std::vector<Event>{{"info", "x", 3}}));
  EXPECT_EQ(links->unlinked, std::vector<std::string>{"task:2"});
  EXPECT_EQ(links->briefs.at("jira:a|AB-1").todo, std::vector<std::string>{"t"});
  EXPECT_FALSE(link_json(l).contains("extra"));
}

TEST(TrackerRecords, OneBadValueRefusesTheWholeFile) {
  struct Case {
    const char* text;
    bool links;
  };
  // A null where text belongs is refused, not taken as absent. A field named twice inside one
  // record is refused too, unlike a repeated folder path, which is a map key and where the last
  // one wins.
  const Case cases[] = {
      {R"({"accounts": [{"id": "a", "me": null}]})", false},
      {R"({"accounts": [{"id": "a", "id": "b"}]})", false},
      {R"({"rules": {"start": "yes"}})", false},
      {R"({"folders": []})", false},
      {R"({"links": {"o": {"at": 1.5}}})", true},
      {R"({"links": {"o": [1]}})", true},
      {R"({"events": {"t": {}}})", true},
      {R"({"unlinked": [null]})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.links) {
      EXPECT_FALSE(parse_links_file(c.text));
    } else {
      EXPECT_FALSE(parse_trackers_file(c.text));
    }
  }
}

TEST(TrackerRecords, WrittenFilesReadBackUnchanged) {
  TrackersFile file;
  file.accounts.push_back(Account{"jira:x", "jira", "x", "https://x", "e@x", "E", "me", {{"AB", "Alpha"}}});
  file.folders["/p"] = Folder{"jira:x", "AB"};
  // A field the writer left out would come back with its default, so only values that differ from
  // the defaults, like this one, let the comparison below notice the loss.
  file.rules.plan = true;
  file.patterns.commit = "{key} {title}";
  auto back = parse_trackers_file(to_pretty(trackers_file_json(file)));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, file);

  Links links;
  links.links["task:1"] = Link{"jira:x", "AB-1", "u", "t", "s", "open", "bug", "Bug", 5, true, {"c1"}, true};
  links.events["jira:x|AB-1"] = {{"run", "moved", 9}};
  links.unlinked = {"task:9"};
  links.briefs["jira:x|AB-1"] = Brief{"sum", {"a"}, {"b"}, 4, "claude"};
  auto links_back = parse_links_file(to_pretty(links_file_json(links)));
  ASSERT_TRUE(links_back) << links_back.error();
  EXPECT_EQ(*links_back, links);
}

}  // namespace
}  // namespace hk::trackers

#include "core/json_record_fast.h"

namespace hk::trackers {
namespace {

// The fast reader of the store files and the tree reader take and refuse the same texts.
TEST(TrackerRecords, TheFastReaderAgreesWithTheTreeReader) {
  // The two long integers sit at the edge of a signed 64-bit value: 9223372036854775808 is one
  // past the largest, -9223372036854775808 is the smallest itself.
  const char* links_texts[] = {
      R"({})",
      R"({"links": {"o": {"key": "K-1", "at": -1, "auto": true, "added": ["a"], "x": {"deep": [1, null]}}}})",
      R"({"links": {"o": {"at": 1.5}}})",
      R"({"links": {"o": {"at": 2e3}}})",
      R"({"links": {"o": {"at": 9223372036854775808}}})",
      R"({"links": {"o": {"at": -9223372036854775808}}})",
      R"({"links": {"o": {"key": "a", "key": "b"}}})",
      R"({"links": {"o": {"key": "a"}, "o": {"key": "b"}, "p": {}}})",
      R"({"links": {"o": null}})",
      R"({"events": {"t": [{"k": "info", "h": "x\u00e9\n", "at": 3}]}, "unlinked": ["a", "b"]})",
      R"({"events": {"t": {}}})",
      R"({"unlinked": [null]})",
      R"({"briefs": {"t": {"summary": "s", "todo": ["a"], "test": [], "at": 1, "by": "codex"}}})",
      R"({"briefs": {"t": {"todo": "a"}}})",
      R"([])",
      R"({"links": {}} x)",
      R"({"links": {},})",
      R"({"links": {"o": {"posted": 1}}})",
      R"({"links": {"o": {"title": 5}}})",
  };
  for (const char* text : links_texts) {
    SCOPED_TRACE(text);
    auto tree = parse_record<Links>(text);
    auto fast = parse_record_fast<Links>(text);
    // The message is built only when the readers disagree, and then exactly one of them holds an
    // error, so the one that failed is asked for it.
    ASSERT_EQ(tree.has_value(), fast.has_value()) << (fast ? tree.error() : fast.error());
    if (tree) {
      EXPECT_EQ(*tree, *fast);
    } else if (!tree.error().starts_with("syntax error") && !tree.error().starts_with("parse error")) {
      // For malformed JSON it is enough that both readers refuse. Complaints about a field or its
      // type must match word for word.
      EXPECT_EQ(tree.error(), fast.error());
    }
  }
  const char* trackers_texts[] = {
      R"({"accounts": [{"id": "a", "me": null}]})",
      R"({"accounts": [{"id": "a", "projects": [{"key": "K", "name": "N", "extra": true}]}], "rules": {"plan": true}})",
      R"({"rules": {"start": "yes"}})",
      R"({"patterns": {"branch": ""}, "folders": {"/a": {"account": "x"}, "/a": {"account": "y"}}})",
      R"({"folders": []})",
  };
  for (const char* text : trackers_texts) {
    SCOPED_TRACE(text);
    auto tree = parse_record<TrackersFile>(text);
    auto fast = parse_record_fast<TrackersFile>(text);
    ASSERT_EQ(tree.has_value(), fast.has_value());
    // These five texts are well-formed JSON, so the exception for syntax messages is not needed
    // and the errors are compared outright.
    if (tree) EXPECT_EQ(*tree, *fast);
    else EXPECT_EQ(tree.error(), fast.error());
  }
}

}  // namespace
}  // namespace hk::trackers
