// An edit whose save fails says so, the failure stays visible, and quitting tries again.
#include <gtest/gtest.h>

#include "core/commands.h"
#include "core/files.h"
#include "core/json.h"
#include "core/store_saves.h"
#include "platform/host.h"
#include "platform/testing/fake_host.h"
#include "run_fixture.h"
#include "support/failing_writes.h"
#include "tasks/task_commands.h"
#include "tasks/task_store.h"
#include "support/log_capture.h"

namespace hk {
namespace {

using testing::read_text;
using testing::RunHome;
using testing::kFullDisk;
using testing::ScopedWriteCalls;
// A reference rather than a copy, so that &kReadOnly in the case table points at the shared
// object.
const WriteCalls& kReadOnly = testing::kReadOnlyFolder;

// Runs a command's body directly, without a window. The name must be registered already, since the
// lookup result is dereferenced unchecked; SetUp sees to that.
CommandResult call(std::string_view name, const Json& args) { return (*command_body(name))(Args(args, "main")); }

Json view() { return *get_tasks(); }

// Puts a fake host in place for each test so that notifications can be counted. TearDown unsets it
// while the fake member still exists, so the global pointer never outlives it.
class SaveFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    register_task_commands();
    set_host(&fake);
  }
  void TearDown() override { set_host(nullptr); }
  testing::FakeHost fake;
};

TEST_F(SaveFailure, AnEditThatCannotBeSavedSaysItIsKeptInTheAppOnly) {
  struct Case {
    const WriteCalls* calls;
    std::string reason;
  };
  const std::vector<Case> cases = {{&kReadOnly, "the config folder is read-only"}, {&kFullDisk, "the disk is full"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // A new home for each case starts with an empty store; otherwise the counts of one note and
    // one task would fail in the second round.
    RunHome h;
    const std::string expected = "The change is kept in the app only: tasks.json could not be saved because " + c.reason + ".";
    {
      ScopedWriteCalls failing(*c.calls);
      auto note = call("add_note", Json{{"owner", "folder:/p"}, {"kind", "text"}, {"md", "remember this"}});
      // The command reports an error although the note was added, so a caller must not take this
      // error to mean that nothing changed.
      EXPECT_EQ(note, CommandResult(std::unexpected(expected)));
      Json task_args{{"task", Json{{"project", h.work.string()}, {"agent", "claude"}, {"prompt", "Fix it"}}},
                     {"extra", Json{{"hold", true}}}};
      EXPECT_EQ(call("create_task", task_args), CommandResult(std::unexpected(expected)));
      // The change is kept in memory, and every window that reads the state sees why.
      Json now = view();
      EXPECT_EQ(now["notes"].size(), 1u);
      EXPECT_EQ(now["tasks"].size(), 1u);
      EXPECT_EQ(now["saveError"], Json(expected));
      EXPECT_EQ(read_text(h.store.file()).find("remember this"), std::string::npos);
    }
    // One desktop notification for the streak, with the reason.
    auto notices = fake.calls();
    // Two saves failed above, for the note and for the task, yet exactly one notification is
    // expected.
    EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                            [&](const std::string& line) {
                              return line.starts_with("notify Tasks not saved:") && line.find(c.reason) != std::string::npos;
                            }),
              1);
    // The fake host is shared by both cases, so the first notice has to go before the second round
    // counts its own.
    fake.clear();
    // The next save that works writes everything and clears the failure.
    EXPECT_TRUE(call("add_note", Json{{"owner", "folder:/p"}, {"kind", "text"}, {"md", "and this"}}));
    EXPECT_EQ(view()["saveError"], Json(nullptr));
    // Both changes made during the failure are in the file now, though the command that triggered
    // this save only added a third one.
    EXPECT_NE(read_text(h.store.file()).find("remember this"), std::string::npos);
    EXPECT_NE(read_text(h.store.file()).find("Fix it"), std::string::npos);
  }
}

TEST_F(SaveFailure, QuittingTriesOneMoreSaveAndLogsHowItWent) {
  testing::LoadedStore store;
  {
    ScopedWriteCalls failing(kFullDisk);
    EXPECT_FALSE(call("add_note", Json{{"owner", "folder:/p"}, {"kind", "text"}, {"md", "kept"}}));
    // Capturing starts after the failed edit, so the log holds only what the retry writes.
    hk::testing::capture_log();
    (void)retry_failed_saves();
    std::string log = hk::testing::captured_log();
    EXPECT_NE(log.find("tasks: the last save before quitting failed too"), std::string::npos) << log;
  }
  hk::testing::capture_log();
  (void)retry_failed_saves();
  std::string log = hk::testing::captured_log();
  EXPECT_NE(log.find("tasks: saved before quitting"), std::string::npos) << log;
  // No further edit was made, so the retry alone must have written the note.
  EXPECT_NE(read_text(store.file()).find("kept"), std::string::npos);
}

}  // namespace
}  // namespace hk
