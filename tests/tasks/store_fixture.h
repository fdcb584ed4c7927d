// store_fixture.h: a task store loaded from a tasks.json of the test's choosing.
//
// The store is process-wide; the fixture loads it in a private TempHome and empties it again
// when it goes, so every test starts from the same ground.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_home.h"
#include "tasks/task_restore.h"
#include "tasks/task_store.h"
#include "support/log_capture.h"

namespace hk::testing {

struct LoadedStore {
  TempHome home;
  std::filesystem::path dir = home.root() / "cfg";

  /// Writes tasks.json (when the text is not empty) and loads the store from it.
  explicit LoadedStore(const std::string& tasks_json = "") {
    if (!tasks_json.empty()) write_text(dir / "tasks.json", tasks_json);
    std::filesystem::create_directories(dir);
    hk::testing::capture_log();
    restore_task_store(dir, home.home());
    load_log = hk::testing::captured_log();
  }
  ~LoadedStore() { *lock_tasks() = TaskStore{}; }
  LoadedStore(const LoadedStore&) = delete;
  LoadedStore& operator=(const LoadedStore&) = delete;

  std::filesystem::path file() const { return dir / "tasks.json"; }
  std::filesystem::path notes_dir() const { return dir / "notes"; }
  std::uint64_t version() const { return lock_tasks()->version; }

  std::string load_log;
};

/// A tasks.json whose tasks have these ids and states ("done" when the state is empty).
inline std::string tasks_json_with(std::initializer_list<std::pair<std::string, std::string>> tasks) {
  Json list = Json::array();
  for (const auto& [id, state] : tasks) list.push_back(Json{{"id", id}, {"state", state.empty() ? "done" : state}});
  return to_compact(Json{{"tasks", list}});
}

}  // namespace hk::testing
