/*
 * Exercises set_task_parent and keep_acyclic_deps against small task lists that LoadedStore puts
 * into the shared store. Parents that would form a loop are refused with an error, while unusable
 * dependencies are silently dropped and the rest of the change goes through. Calls that walk
 * stored links mostly run under a time limit, because a walk without cycle protection would never
 * return. An accepted change is then checked in the reply, the store, the version, the log and the
 * saved file.
 */
#include "tasks/task_parents.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "core/runtime.h"
#include "support/waiting.h"
#include "tasks/store_fixture.h"
#include "support/log_capture.h"

namespace hk {
namespace {

using hk::testing::LoadedStore;

CommandResult refused(const std::string& text) { return std::unexpected(text); }

// A missing task fails the expectation and yields a default Task, so the caller can go on
// comparing without reading an empty result.
Task stored(const std::string& id) {
  auto task = get_task(id);
  EXPECT_TRUE(task) << id;
  return task.value_or(Task{});
}

struct Change {
  CommandResult result;
  std::string log;
};

// Log capture starts just before the call, so the returned text belongs to this one change and not
// to the loading of the store.
Change change(const std::string& id, const std::optional<std::string>& parent, const std::vector<std::string>& deps) {
  hk::testing::capture_log();
  CommandResult r = set_task_parent(id, parent, deps);
  return Change{std::move(r), hk::testing::captured_log()};
}

// A walk that loops on a cycle fails its test at once, instead of stalling the whole suite
// until its timeout.
template <class F>
auto finishes(F walk) {
  return hk::testing::finishes_within(std::move(walk));
}

TEST(TaskParents, ParentsThatWouldCloseACycleOrAreNoCardAreRefused) {
  LoadedStore loaded(R"({"tasks": [{"id": "a"}, {"id": "b", "parent": "a"}, {"id": "c", "parent": "b"}]})");
  const std::string no = "It can't be a sub-task of that card";
  struct Case {
    std::string id;
    std::optional<std::string> parent;
    std::string error;  // empty: accepted
  };
  // For a under c, the walk goes from c to b to a and meets the task being moved, so it is
  // refused. The accepted cases come last because they alter the store that later rows run on; c
  // directly under a closes no loop.
  const Case cases[] = {
      {"a", "a", no},
      {"a", "b", no},
      {"a", "c", no},
      {"a", "folder:/p", no},
      {"a", "session:task:b", no},
      {"a", "session:claude:", no},
      {"a", "nobody", no},
      {"zz", "a", "This task no longer exists"},
      {"zz", std::nullopt, "This task no longer exists"},
      {"c", "a", ""},
      {"a", "session:claude:abc-1", ""},
      {"b", "session:codex:X_2", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " under " + c.parent.value_or("nothing"));
    // A refusal must leave the version as it was, and an accepted change must raise it by exactly
    // one.
    const std::uint64_t version = loaded.version();
    auto walked = finishes([&] { return change(c.id, c.parent, {}); });
    ASSERT_TRUE(walked) << "the walk over the parents never ended";
    auto r = std::move(*walked);
    if (!c.error.empty()) {
      EXPECT_EQ(r.result, refused(c.error));
      EXPECT_EQ(loaded.version(), version);
      continue;
    }
    ASSERT_TRUE(r.result) << r.result.error();
    EXPECT_EQ((*r.result)["parent"], *c.parent);
    EXPECT_EQ(stored(c.id).parent, c.parent);
    EXPECT_EQ(loaded.version(), version + 1);
  }
}

TEST(TaskParents, AParentCycleInStoredDataDoesNotHangTheWalk) {
  LoadedStore loaded(R"({"tasks": [{"id": "x", "parent": "y"}, {"id": "y", "parent": "x"}, {"id": "z"}]})");
  // Going up from x leads to y and back to x without meeting z, so the walk has to notice the
  // repeat by itself. The loop does not involve z, hence the move is accepted.
  auto walked = finishes([] { return change("z", "x", {}); });
  ASSERT_TRUE(walked) << "the walk over the parents never ended";
  auto r = std::move(*walked);
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(stored("z").parent, "x");
}

TEST(TaskParents, DependenciesThatWouldCloseACycleOrNameNoTaskAreDropped) {
  LoadedStore loaded(R"({"tasks": [{"id": "a", "deps": ["b"]}, {"id": "b"}, {"id": "c", "deps": ["c", "a"]},
    {"id": "d"}]})");
  struct Case {
    std::string id;
    std::vector<std::string> requested, kept;
  };
  // In the first row a already waits for b, b is the task itself and unknown names no task, so d
  // alone remains. Kept entries stay in the order requested, and repeats are not merged.
  const Case cases[] = {
      {"b", {"a", "b", "d", "unknown"}, {"d"}},
      {"b", {"c"}, {}},  // c waits for a, which waits for b
      {"b", {"unknown", "other"}, {}},
      {"d", {"a", "a", "c"}, {"a", "a", "c"}},  // a cycle below c itself is not d's concern
      {"a", {"b", "d"}, {"b", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The list is copied under the lock and the walk runs on the copy after the lock is released.
    std::vector<Task> tasks;
    {
      auto store = lock_tasks();
      tasks = store->tasks;
    }
    auto kept = finishes([&] { return keep_acyclic_deps(tasks, c.id, c.requested); });
    ASSERT_TRUE(kept) << "the walk over the dependencies never ended";
    EXPECT_EQ(*kept, c.kept);
  }
  // The same request through the full command must give the filtered list in both the reply and
  // the store.
  auto r = change("b", std::nullopt, {"a", "b", "d", "unknown"});
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ((*r.result)["deps"], Json::array({"d"}));
  EXPECT_EQ(stored("b").deps, std::vector<std::string>{"d"});
}

TEST(TaskParents, EveryChangeIsLoggedStampedAndSaved) {
  LoadedStore loaded(R"({"tasks": [{"id": "a"}, {"id": "b"}, {"id": "c", "parent": "a", "updated": 5}]})");
  struct Case {
    std::optional<std::string> parent;
    std::vector<std::string> deps;
    std::string log;
  };
  // The last row's only dependency names no task and is dropped, so its log line has no "after"
  // part.
  const Case cases[] = {
      {std::nullopt, {}, "tasks: c is now a top-level task\n"},
      {"a", {"b", "a"}, "tasks: c is now a child of a, after b, a\n"},
      {"a", {"b", "a"}, "tasks: c is now a child of a, after b, a\n"},  // the same again still saves
      {std::nullopt, {"nobody"}, "tasks: c is now a top-level task\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    const std::uint64_t version = loaded.version();
    auto r = change("c", c.parent, c.deps);
    ASSERT_TRUE(r.result) << r.result.error();
    EXPECT_NE(r.log.find("[harborkit] " + c.log), std::string::npos) << r.log;
    EXPECT_EQ(loaded.version(), version + 1);
    Task task = stored("c");
    // The loaded stamp is 5, so a larger value proves that the change wrote a new one.
    EXPECT_GT(task.updated, 5);
    EXPECT_EQ(task_json(task), *r.result);
    auto file = parse_tasks_file(hk::testing::read_text(loaded.file()));
    ASSERT_TRUE(file);
    // Index 2 is c: the save keeps the order in which the tasks were loaded.
    EXPECT_EQ(file->tasks[2], task);
  }
}

}  // namespace
}  // namespace hk
