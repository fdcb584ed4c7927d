// Agent runs in the real binary: switching automatic start on starts the ready tasks with the
// fake agents, and quitting the application stops every live run and leaves none of their
// processes behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <iostream>

#include "programs/fake_programs.h"
#include "support/app_process.h"
#include "support/temp_home.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hk::testing::AppProcess;
using hk::testing::TempHome;

Json task_json(const std::string& id, const std::string& agent, const fs::path& folder) {
  return Json{{"id", id},         {"project", folder.string()}, {"cwd", folder.string()}, {"agent", agent},
              {"prompt", "Work"}, {"title", "Work"},            {"state", "queued"},      {"phase", "work"}};
}

TEST(RunsThroughTheBrowserHost, QuittingStopsEveryLiveRunAndLeavesNoProcessBehind) {
  TempHome home;
  fs::path project = home.root() / "proj";
  fs::path rec = home.root() / "rec";
  fs::create_directories(project);
  fs::create_directories(rec);
  fs::path bin = testing::link_fakes(home, "bin", {{"claude", "claude"}, {"codex", "codex"}, {"sh-login", "fake-shell"}});
  home.set_env("SHELL", (bin / "sh-login").string());
  home.set_env("PATH", bin.string() + ":/usr/bin:/bin");
  home.set_env("HK_FAKE_DIR", rec.string());
  home.set_env("HK_FAKE_SCRIPT", (rec / "script").string());
  // Claude Code ends on SIGINT; the Codex run ignores it and ends on SIGTERM.
  testing::write_text(rec / "script", "read\nemit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s\"}\nhang\n");
  testing::write_text(rec / "script.codex", "ignoreint\nreadall\nhang\n");
  Json codex = task_json("hk-2", "codex", project);
  testing::write_text(home.config() / "tasks.json",
                      to_compact(Json{{"settings", {{"auto", false}, {"claudeMode", "auto"}}},
                                      {"tasks", Json::array({task_json("hk-1", "claude", project), codex})}}));
  AppProcess app;
  Json reply = app.invoke("set_task_settings", Json{{"auto", true}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  std::vector<pid_t> groups;
  ASSERT_TRUE(testing::eventually([&] {
    groups.clear();
    Json view = app.invoke("get_tasks", Json::object())["value"];
    for (const auto& task : view["tasks"]) {
      if (task["state"] == "running" && task["pid"].is_number()) groups.push_back(task["pid"].get<pid_t>());
    }
    return groups.size() == 2 && testing::written_pid(rec / "claude-hang.pid") &&
           testing::written_pid(rec / "codex-hang.pid");
  }));
  auto code = app.stop(SIGTERM, 20s);
  if (!code) {
    for (const auto& e : fs::recursive_directory_iterator(home.root())) {
      if (e.path().filename() == "harborkit-zuzo.log") std::cerr << testing::read_text(e.path());
    }
  }
  ASSERT_TRUE(code.has_value());
  for (pid_t pid : {*testing::written_pid(rec / "claude-hang.pid"), *testing::written_pid(rec / "codex-hang.pid")}) {
    EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(pid); })) << pid;
  }
  for (pid_t group : groups) {
    EXPECT_TRUE(testing::eventually([&] { return ::kill(-group, 0) != 0; })) << group;
  }
}

}  // namespace
}  // namespace hk
