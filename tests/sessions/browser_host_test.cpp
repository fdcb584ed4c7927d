// End to end through the browser host: a transcript in the home folder reaches get_sessions,
// and a line appended to it reaches the main window's page as a "sessions://changed" delta.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "support/app_process.h"
#include "support/temp_home.h"
#include "support/waiting.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hk::testing::AppProcess;
using hk::testing::TempHome;

std::string prompt(const fs::path& cwd, const std::string& text) {
  return Json{{"type", "user"}, {"cwd", cwd.string()}, {"message", {{"content", text}}}}.dump() + "\n";
}

TEST(SessionsThroughTheBrowserHost, ATranscriptShowsUpAndAnAppendedLineIsPushed) {
  TempHome home;
  fs::path project = home.root() / "proj";
  fs::create_directories(project);
  fs::path file = hk::testing::write_text(home.home() / ".claude" / "projects" / "-proj" / "e2e-1.jsonl",
                                          prompt(project, "first prompt"));
  AppProcess app;
  Json reply;
  ASSERT_TRUE(hk::testing::eventually([&] {
    reply = app.invoke("get_sessions", Json::object());
    return reply["ok"] != true || reply["value"]["ready"] == true;
  }));
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  Json sessions = reply["value"]["sessions"];
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["id"], "claude:e2e-1");
  EXPECT_EQ(sessions[0]["title"], "first prompt");
  EXPECT_EQ(sessions[0]["path"], file.string());

  // Other events may reach the page first (a change of the canvas's visibility, say); the
  // one this test is about is the sessions delta.
  auto events = app.events("main", 1, 20s, [&] {
    std::ofstream out(file, std::ios::app);
    out << prompt(project, "second prompt");
  }, "sessions://changed");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"], "sessions://changed");
  const Json& delta = events[0]["payload"];
  EXPECT_EQ(delta["full"], false);
  ASSERT_EQ(delta["upsert"].size(), 1u);
  EXPECT_EQ(delta["upsert"][0]["prompts"], 2);
  EXPECT_EQ(delta["upsert"][0]["rounds"][0]["followUps"], Json::array({"second prompt"}));
  EXPECT_EQ(delta["version"], app.invoke("get_sessions", Json::object())["value"]["version"]);
}

}  // namespace
}  // namespace hk
