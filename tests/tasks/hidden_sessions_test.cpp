#include "tasks/hidden_sessions.h"

#include <gtest/gtest.h>

#include "platform/testing/fake_host.h"
#include "sessions/session_commands.h"
#include "support/temp_home.h"
#include "tasks/task_restore.h"
#include "tasks/task_store.h"

namespace hk {
namespace {

TEST(HiddenSessions, ReplaceTheStoredKeysAndSaveTheStore) {
  hk::testing::TempHome home;
  hk::testing::FakeHost fake;
  set_host(&fake);
  restore_task_store(home.config(), home.home());
  enable_task_events();
  install_hidden_sessions_store();

  auto answer = sessions::set_hidden_sessions({"claude:ABC", "claude:abc", "task:hk-1-2"});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ((*answer)["dismissed"], (Json{"claude:abc", "task:hk-1-2"}));
  EXPECT_EQ(lock_tasks()->dismissed, (std::vector<std::string>{"claude:abc", "task:hk-1-2"}));
  EXPECT_NE(hk::testing::read_text(home.config() / "tasks.json").find("\"task:hk-1-2\""), std::string::npos);

  // A key that is not a session key changes nothing.
  EXPECT_EQ(sessions::set_hidden_sessions({"session:claude:x"}),
            CommandResult(std::unexpected("session:claude:x is not a session")));
  EXPECT_EQ(lock_tasks()->dismissed.size(), 2u);

  // The store is process-wide: leave it as the other tests expect to find it.
  auto store = lock_tasks();
  *store = TaskStore{};
  set_host(nullptr);
}

}  // namespace
}  // namespace hk
