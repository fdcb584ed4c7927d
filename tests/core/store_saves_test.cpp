/*
 * Drives the process-wide record of stores whose last save failed, through its listener, its retry
 * at quitting and the answers of commands. A save_failed call puts a store and its reason on the
 * list, with an optional retry, and save_worked takes it off again. Since that record outlives a
 * test, the fixture empties it before and after each one.
 */
#include "core/store_saves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/commands.h"
#include "support/log_capture.h"

namespace hk {
namespace {

// The record is process-wide: each test starts and ends with no failing store and no listener.
class StoreSavesRecord : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // The listener goes first: save_worked changes the list, and by TearDown a listener set in the
  // test body refers to locals that no longer exist.
  static void clear() {
    set_save_listener(nullptr);
    for (const auto& failure : failing_saves()) save_worked(failure.store);
  }
};

TEST_F(StoreSavesRecord, TheListenerHearsEachChangeOfTheListOnce) {
  std::vector<std::vector<SaveFailure>> heard;
  set_save_listener([&](const std::vector<SaveFailure>& list) { heard.push_back(list); });
  EXPECT_TRUE(save_failed("tasks", "first", nullptr));    // a streak begins
  EXPECT_FALSE(save_failed("tasks", "first", nullptr));   // the same failure again
  EXPECT_FALSE(save_failed("tasks", "second", nullptr));  // a new reason, same streak
  EXPECT_TRUE(save_failed("config", "other", nullptr));
  save_worked("tasks");
  save_worked("tasks");  // nothing was failing any more
  EXPECT_EQ(save_failure("config"), "other");
  EXPECT_EQ(save_failure("tasks"), std::nullopt);
  // Six calls give four lists, as the repeated "first" and the second save_worked change nothing.
  // In the third list config stands before tasks although tasks failed earlier, so the order is
  // not that of failing.
  const std::vector<std::vector<SaveFailure>> expected = {
      {{"tasks", "first"}},
      {{"tasks", "second"}},
      {{"config", "other"}, {"tasks", "second"}},
      {{"config", "other"}},
  };
  EXPECT_EQ(heard, expected);
}

TEST_F(StoreSavesRecord, ACommandWhoseSaveFailedAnswersWhyAndItsOwnErrorOtherwise) {
  struct Case {
    const char* name;
    bool fails_save;
    CommandResult body_answer;
    CommandResult expected;
  };
  const Case cases[] = {
      {"a save failed", true, Json(1), std::unexpected(std::string("Kept in the app."))},
      {"no save failed", false, Json(1), Json(1)},
      {"the command failed itself", true, std::unexpected(std::string("Its own error.")),
       std::unexpected(std::string("Its own error."))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_command_body("save_watch_probe", [&](const Args&) -> CommandResult {
      if (c.fails_save) (void)save_failed("probe", "Kept in the app.", nullptr);
      return c.body_answer;
    });
    const Json none = Json::object();
    EXPECT_EQ((*command_body("save_watch_probe"))(Args(none, "main")), c.expected);
    // Ends the probe's failure so that the next case does not begin with a store already failing.
    save_worked("probe");
  }
  // The body refers to the loop's case, which is gone by now, so it must not stay registered.
  set_command_body("save_watch_probe", nullptr);
}

TEST_F(StoreSavesRecord, QuittingTriesEachFailingStoreOnceAndCountsThoseStillFailing) {
  int fixed_tries = 0, stuck_tries = 0;
  (void)save_failed("fixed", "Kept.", [&] {
    ++fixed_tries;
    save_worked("fixed");
  });
  (void)save_failed("stuck", "Kept.", [&] {
    // Failing again inside the retry keeps the store on the list, so of the two stores only this
    // one is counted in the 1 below.
    ++stuck_tries;
    (void)save_failed("stuck", "Kept.", nullptr);
  });
  hk::testing::capture_log();
  EXPECT_EQ(retry_failed_saves(), 1u);
  std::string log = hk::testing::captured_log();
  EXPECT_EQ(fixed_tries, 1);
  EXPECT_EQ(stuck_tries, 1);
  EXPECT_NE(log.find("fixed: saved before quitting, after earlier saves had failed"), std::string::npos) << log;
  EXPECT_NE(log.find("stuck: the last save before quitting failed too; the changes since the last good save are lost"),
            std::string::npos)
      << log;
  EXPECT_EQ(failing_saves(), (std::vector<SaveFailure>{{"stuck", "Kept."}}));
}

}  // namespace
}  // namespace hk
