/*
 * Checks how overviews and failed tries are kept on disk, and how they come together with the
 * in-memory run registry in the view of a folder. The file tests write through the store and
 * compare exact text, or write text by hand and see what the strict reader accepts. Plain reading
 * leaves a damaged file where it is, while a change moves it aside before writing. The registry
 * and the errors live in process memory, so these tests release every key and clear every error
 * they set.
 */
#include "kit/overview_store.h"

#include <gtest/gtest.h>

#include "core/files.h"
#include "kit/overview_runs.h"
#include "platform/testing/fake_host.h"
#include "support/temp_home.h"

namespace hk::kit {
namespace {
namespace fs = std::filesystem;
using testing::read_text;
using testing::TempHome;
using testing::write_text;

// The ideas are set even when the argument is left out, so they are empty and not absent; checked
// stays unset and is therefore missing from the written file.
Saved sample(std::vector<Idea> ideas = {}) {
  Saved s;
  s.overview = "A shop.";
  s.setup = "## Run";
  s.head = "abc1234";
  s.made = 1700000000000;
  s.agent = "claude";
  s.ideas = std::move(ideas);
  s.checks = std::vector<Check>{{"node", "Node 20", "node --version", "nvm install 20", "ok", "v20", false}};
  return s;
}

TEST(OverviewStore, ExactFileForm) {
  TempHome t;
  write_overviews(overviews_path(), {});
  // An empty map is written as a bare object, with no line break at the end.
  EXPECT_EQ(read_text(t.config() / "overviews.json"), "{}");
  Saved s = sample({{"run-dev", "Start it", "text\n"}});
  write_overviews(overviews_path(), {{"/p", s}});
  // Pins key order, two-space indentation and the missing final newline. The unset checked field
  // leaves no key behind.
  EXPECT_EQ(read_text(t.config() / "overviews.json"),
            "{\n  \"/p\": {\n    \"overview\": \"A shop.\",\n    \"setup\": \"## Run\",\n    \"head\": \"abc1234\",\n"
            "    \"made\": 1700000000000,\n    \"agent\": \"claude\",\n    \"ideas\": [\n      {\n"
            "        \"name\": \"run-dev\",\n        \"desc\": \"Start it\",\n        \"text\": \"text\\n\"\n      }\n"
            "    ],\n    \"checks\": [\n      {\n        \"id\": \"node\",\n        \"title\": \"Node 20\",\n"
            "        \"test\": \"node --version\",\n        \"fix\": \"nvm install 20\",\n        \"state\": \"ok\",\n"
            "        \"note\": \"v20\",\n        \"optional\": false\n      }\n    ]\n  }\n}");
  write_overview_tries(overview_tries_path(), {{"/q", Failed{"claude took too long", 2, 5}}});
  EXPECT_EQ(read_text(t.config() / "overview-tries.json"),
            "{\n  \"/q\": {\n    \"error\": \"claude took too long\",\n    \"tries\": 2,\n    \"at\": 5\n  }\n}");
  // Empty lists stay, absent ones are left out; both read back the same.
  s.ideas = std::vector<Idea>{};
  s.checks.reset();
  write_overviews(overviews_path(), {{"/p", s}});
  std::string text = read_text(t.config() / "overviews.json");
  // The difference between empty and absent has to survive a save: an empty list says there are no
  // ideas left, an absent one that there never was a list.
  EXPECT_NE(text.find("\"ideas\": []"), std::string::npos);
  EXPECT_EQ(text.find("checks"), std::string::npos);
  auto back = load_overviews(overviews_path());
  ASSERT_TRUE(back.contains("/p"));
  EXPECT_TRUE(back["/p"].ideas && back["/p"].ideas->empty());
  EXPECT_FALSE(back["/p"].checks);
}

TEST(OverviewStore, StrictReading) {
  TempHome t;
  struct Case {
    const char* what;
    std::string text;
    std::size_t folders;
  };
  // Left without its closing brace so that a case can append more fields; in "}}" the first brace
  // then closes the record and the second the map.
  const std::string good = R"({"overview":"o","setup":"","head":"","made":1,"agent":"claude")";
  // null is fine for the optional lists and for checked, where it means absent, but a null,
  // missing or negative required field makes the reader refuse the record. Unknown keys are
  // skipped, so a file with extra fields still loads.
  const std::vector<Case> cases = {
      {"good", "{\"/a\": " + good + "}}", 1},
      {"nulls are absent", "{\"/a\": " + good + ",\"ideas\":null,\"checks\":null,\"checked\":null}}", 1},
      {"check defaults", "{\"/a\": " + good + R"(,"checks":[{"id":"x","title":"X"}]}})", 1},
      {"unknown keys skipped", "{\"/a\": " + good + ",\"extra\":[1]}}", 1},
      {"missing agent", R"({"/a": {"overview":"o","setup":"","head":"","made":1}})", 0},
      {"negative made", R"({"/a": {"overview":"o","setup":"","head":"","made":-1,"agent":"c"}})", 0},
      {"null text", R"({"/a": {"overview":null,"setup":"","head":"","made":1,"agent":"c"}})", 0},
      {"trailing garbage", "{\"/a\": " + good + "}} x", 0},
      {"not an object", "[]", 0},
      {"not utf-8", "{\"/a\": " + good + ",\"x\":\"\xff\"}}", 0},
      {"folder twice", "{\"/a\": " + good + "}, \"/a\": " + good + "}}", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_text(t.config() / "overviews.json", c.text);
    // Unreadable text gives an empty map and no exception, so the size alone tells whether the
    // record was accepted.
    auto map = load_overviews(overviews_path());
    EXPECT_EQ(map.size(), c.folders);
  }
  // Of a folder given twice, the later entry is the one read.
  write_text(t.config() / "overviews.json", R"({"/a": {"overview":"old","setup":"","head":"","made":1,"agent":"c"},
    "/a": {"overview":"new","setup":"","head":"","made":2,"agent":"c"}})");
  EXPECT_EQ(load_overviews(overviews_path())["/a"].overview, "new");
  write_text(t.config() / "overviews.json", "{\"/a\": " + good + R"(,"checks":[{"id":"x","title":"X"}]}})");
  auto check = load_overviews(overviews_path())["/a"].checks->at(0);
  // Four texts joined are empty only if each of them is, so this covers all the defaults at once.
  EXPECT_EQ(check.test + check.fix + check.state + check.note, "");
  EXPECT_FALSE(check.optional);
}

TEST(OverviewStore, ABrokenFileIsSetAsideBeforeAChange) {
  TempHome t;
  testing::FakeHost fake;
  // drop_idea tells the host about its change, so one has to be in place.
  set_host(&fake);
  write_text(t.config() / "overviews.json", "{ hand edited, broken");
  // Readers that only look leave it alone.
  EXPECT_TRUE(load_overviews(overviews_path()).empty());
  EXPECT_TRUE(fs::exists(t.config() / "overviews.json"));
  // A change sets it aside first, then writes.
  drop_idea("/p", "x");
  std::vector<std::string> aside;
  // The end of the new name varies, so the folder is searched by prefix.
  for (const auto& e : fs::directory_iterator(t.config())) {
    auto name = e.path().filename().string();
    if (name.starts_with("overviews.json.broken-")) aside.push_back(name);
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_text(t.config() / aside[0]), "{ hand edited, broken");
  EXPECT_EQ(read_text(t.config() / "overviews.json"), "{}");
  // fake lives on this test's stack; the global pointer must not outlast it.
  set_host(nullptr);
}

TEST(OverviewStore, RunRegistry) {
  EXPECT_TRUE(begin_overview_run("/reg"));
  // Beginning a run claims the key, and a second claim is refused until the first one ends.
  EXPECT_FALSE(begin_overview_run("/reg"));
  EXPECT_TRUE(overview_run_active("/reg"));
  // The checklist has a key of its own, so a folder's generation and its checklist are tracked
  // apart.
  EXPECT_FALSE(overview_run_active(check_key("/reg")));
  EXPECT_TRUE(begin_overview_run(check_key("/reg")));
  end_overview_run("/reg");
  // Ending a run that is no longer active does nothing.
  end_overview_run("/reg");
  EXPECT_FALSE(overview_run_active("/reg"));
  // Spells out the key that check_key builds.
  EXPECT_TRUE(overview_run_active("check:/reg"));
  end_overview_run(check_key("/reg"));
  set_overview_error("/reg", "one");
  set_overview_error("/reg", "two");
  EXPECT_EQ(overview_error("/reg"), "two");
  // An empty value removes the error, which also leaves the shared state as this test found it.
  set_overview_error("/reg", std::nullopt);
  EXPECT_FALSE(overview_error("/reg"));
}

TEST(OverviewView, ErrorsTriesAndDropIdea) {
  TempHome t;
  testing::FakeHost fake;
  set_host(&fake);
  fs::path folder = t.root() / "plain";
  fs::create_directories(folder);
  std::string p = folder.string();
  // Absent values are written as null instead of being left out, so the receiver sees the same
  // keys every time.
  EXPECT_EQ(to_compact(write_record(load_overview_view(p))),
            R"({"saved":null,"head":"","running":false,"error":null,"tries":0,"checking":false,"checkError":null})");

  // With no error in memory, the view takes both the error text and the count from the tries file.
  write_overview_tries(overview_tries_path(), {{p, Failed{"claude failed", 3, 9}}});
  auto view = load_overview_view(p);
  EXPECT_EQ(view.error, "claude failed");
  EXPECT_EQ(view.tries, 3u);
  // An error in memory takes the place of the stored text, while the count still comes from the
  // file.
  set_overview_error(p, "newer");
  EXPECT_EQ(load_overview_view(p).error, "newer");
  EXPECT_EQ(load_overview_view(p).tries, 3u);
  set_overview_error(p, std::nullopt);
  // Paths are used as keys exactly as given: with a trailing slash the same folder has its own
  // error and none of the three tries.
  set_overview_error(p + "/", "slash");
  EXPECT_EQ(load_overview_view(p + "/").error, "slash");
  EXPECT_EQ(load_overview_view(p + "/").tries, 0u);
  set_overview_error(p + "/", std::nullopt);

  // drop_idea: removes every idea of that name, keeps the others in order, writes and tells.
  write_overviews(overviews_path(),
                  {{p, sample({{"a", "", "1"}, {"b", "", "2"}, {"a", "", "3"}})}, {"/other", sample({{"a", "", "x"}})}});
  // Forgets earlier events, so that the count below covers the three drop_idea calls alone.
  fake.clear();
  auto dropped = drop_idea(p, "a");
  ASSERT_TRUE(dropped.saved);
  ASSERT_EQ(dropped.saved->ideas->size(), 1u);
  EXPECT_EQ(dropped.saved->ideas->at(0).name, "b");
  // The other folder also has an idea named a, and it must stay.
  EXPECT_EQ(load_overviews(overviews_path())["/other"].ideas->size(), 1u);
  // Taking out the last idea leaves an empty list, both in the view and in the file, where it
  // appears as "ideas": [].
  dropped = drop_idea(p, "b");
  EXPECT_TRUE(dropped.saved->ideas && dropped.saved->ideas->empty());
  EXPECT_NE(read_text(t.config() / "overviews.json").find("\"ideas\": []"), std::string::npos);
  dropped = drop_idea(p, "nothing");
  EXPECT_TRUE(dropped.saved->ideas->empty());
  auto events = fake.emitted();
  // The third call removed nothing and was announced all the same.
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) {
    EXPECT_EQ(e.label, "*");
    EXPECT_EQ(e.event, "overview://changed");
    EXPECT_EQ(e.payload, Json(p));
  }
  set_host(nullptr);
}

}  // namespace
}  // namespace hk::kit
