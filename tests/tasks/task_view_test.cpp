/*
 * Checks that the JSON view of a task store puts the store version first and otherwise prints the
 * same text as the saved tasks file.
 */
#include <gtest/gtest.h>

#include "tasks/task_store.h"

namespace hk {
namespace {

TEST(TasksView, IsTheFileWithTheStoreVersionFirst) {
  TaskStore store;
  store.version = 7;
  store.settings.claude_mode = "plan";
  store.tasks.push_back(Task{});
  store.tasks.back().id = "hk-v-1";
  store.dismissed = {"codex:1"};
  store.notes.push_back(Note{"n-1", "hk-v-1", "text", "md", false, true, 1, 2});
  Json view = tasks_view(store);
  std::vector<std::string> keys;
  for (auto it = view.begin(); it != view.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "settings", "tasks", "dismissed", "notes"}));
  EXPECT_EQ(view["version"], 7);
  // With the version gone, key order and values must give the file's text byte for byte.
  view.erase("version");
  EXPECT_EQ(to_pretty(view), tasks_file_text(tasks_file_of(store)));
}

}  // namespace
}  // namespace hk
