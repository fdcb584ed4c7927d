// Agent runs in the real binary: switching automatic start on starts the ready tasks with the
// fake agents, and quitting the application stops every live run and leaves none of their
// processes behind.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <future>
#include <iostream>

#include "core/runtime.h"
#include "core/text.h"
#include "support/fake_programs.h"
#include "shell/dispatcher.h"
#include "support/app_process.h"
#include "support/temp_home.h"
#include "support/waiting.h"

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

// The processes that carry this environment entry (every program a test's fakes start does);
// zombies, which keep no environment, are not counted: they are gone.
std::vector<pid_t> processes_with(const std::string& entry) {
  std::vector<pid_t> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environ = testing::read_text(e.path() / "environ");
    if (environ.find(entry + '\0') != std::string::npos) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

std::vector<pid_t> pids_in(const fs::path& file);
void print_log(const TempHome& home);

// An agent that starts dev servers the way `setsid`, `nohup` and daemons do: each leaves the
// agent's process group and session, its parent ends at once, and it ignores SIGTERM, SIGINT
// and SIGHUP. They come back to the application, and its quit leaves no process of the run.
TEST(RunsThroughTheBrowserHost, QuittingStopsWhatARunStartedInSessionsOfItsOwn) {
  TempHome home;
  fs::path project = home.root() / "proj";
  fs::path rec = home.root() / "rec";
  fs::create_directories(project);
  fs::create_directories(rec);
  fs::path bin = testing::link_fakes(home, "bin", {{"claude", "claude"}, {"sh-login", "fake-shell"}});
  home.set_env("SHELL", (bin / "sh-login").string());
  home.set_env("PATH", bin.string() + ":/usr/bin:/bin");
  home.set_env("HK_FAKE_DIR", rec.string());
  home.set_env("HK_FAKE_SCRIPT", (rec / "script").string());
  testing::write_text(rec / "script",
                      "read\n"
                      "shell for i in 1 2 3; do (setsid sh -c 'trap \"\" TERM INT HUP; echo $$ >> \"$HK_FAKE_DIR/servers.pids\"; "
                      "exec sleep 300' &); done\n"
                      "emit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s\"}\n"
                      "hang\n");
  testing::write_text(home.config() / "tasks.json",
                      to_compact(Json{{"settings", {{"auto", false}, {"claudeMode", "auto"}}},
                                      {"tasks", Json::array({task_json("hk-1", "claude", project)})}}));
  std::vector<pid_t> servers;
  {
    AppProcess app;
    ASSERT_EQ(app.invoke("set_task_settings", Json{{"auto", true}})["ok"], true);
    ASSERT_TRUE(testing::eventually([&] {
      servers = pids_in(rec / "servers.pids");
      return servers.size() == 3 && testing::written_pid(rec / "claude-hang.pid");
    })) << testing::read_text(rec / "servers.pids");
    for (pid_t server : servers) {
      // Each left the run's group and is no child of the agent any more.
      EXPECT_NE(::getpgid(server), ::getpgid(*testing::written_pid(rec / "claude-hang.pid"))) << server;
    }
    auto code = app.stop(SIGTERM, 60s);
    if (!code) print_log(home);
    ASSERT_TRUE(code.has_value()) << "the application did not end";
    EXPECT_EQ(*code, 0);
  }
  auto left = [&] {
    return std::count_if(servers.begin(), servers.end(), [](pid_t server) { return !testing::process_gone(server); });
  };
  EXPECT_TRUE(testing::eventually([&] { return left() == 0; }));
  std::cerr << left() << " of " << servers.size() << " servers outlived the quit\n";
  EXPECT_TRUE(testing::eventually([&] { return processes_with("HK_FAKE_DIR=" + rec.string()).empty(); }))
      << "processes of the run outlived the application";
  // Nothing of this test is left for the machine, whatever the outcome.
  for (pid_t pid : processes_with("HK_FAKE_DIR=" + rec.string())) ::kill(pid, SIGKILL);
}

std::vector<pid_t> pids_in(const fs::path& file) {
  std::vector<pid_t> pids;
  const std::string text = testing::read_text(file);
  for (auto line : split(text, '\n')) {
    if (!line.empty()) pids.push_back(static_cast<pid_t>(std::stol(std::string(line))));
  }
  return pids;
}

void print_log(const TempHome& home) {
  for (const auto& e : fs::recursive_directory_iterator(home.root())) {
    if (e.path().filename() == "harborkit-zuzo.log") std::cerr << testing::read_text(e.path());
  }
}

// An agent that ignores SIGINT and SIGTERM, and `git status` calls whose git ignores them
// too: the quit still ends within its bound, answers the calls, and leaves nothing running.
TEST(RunsThroughTheBrowserHost, QuittingEndsProgramsThatIgnoreSignalsAndAnswersTheCallsWaitingOnThem) {
  TempHome home;
  fs::path project = home.root() / "proj";
  fs::path rec = home.root() / "rec";
  fs::create_directories(project);
  fs::create_directories(rec);
  (void)testing::sh(project, "git init -q . && git -c user.email=t@t -c user.name=t commit -q --allow-empty -m first");
  fs::path bin = testing::link_fakes(home, "bin", {{"claude", "claude"}, {"sh-login", "fake-shell"}});
  // git answers everything but `status`, which never ends and ignores the polite signals.
  testing::write_text(bin / "git", "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = status ]; then\n"
                                   "    trap '' INT TERM\n    echo $$ >> \"$HK_FAKE_DIR/git-status.pids\"\n"
                                   "    exec sleep 300\n  fi\ndone\nexec /usr/bin/git \"$@\"\n");
  fs::permissions(bin / "git", fs::perms::owner_all);
  home.set_env("SHELL", (bin / "sh-login").string());
  home.set_env("PATH", bin.string() + ":/usr/bin:/bin");
  home.set_env("HK_FAKE_DIR", rec.string());
  home.set_env("HK_FAKE_SCRIPT", (rec / "script").string());
  testing::write_text(rec / "script", "ignore\nread\nemit {\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"s\"}\nhang\n");
  testing::write_text(home.config() / "tasks.json",
                      to_compact(Json{{"settings", {{"auto", false}, {"claudeMode", "auto"}}},
                                      {"tasks", Json::array({task_json("hk-1", "claude", project)})}}));
  AppProcess app;
  ASSERT_EQ(app.invoke("set_task_settings", Json{{"auto", true}})["ok"], true);
  pid_t agent = 0;
  ASSERT_TRUE(testing::eventually([&] {
    Json view = app.invoke("get_tasks", Json::object())["value"];
    for (const auto& task : view["tasks"]) {
      if (task["state"] == "running" && task["pid"].is_number()) agent = task["pid"].get<pid_t>();
    }
    return agent > 1 && testing::written_pid(rec / "claude-hang.pid");
  }));
  pid_t hang = *testing::written_pid(rec / "claude-hang.pid");

  constexpr std::size_t kCalls = 4;
  std::vector<std::future<Json>> calls;
  for (std::size_t i = 0; i < kCalls; ++i) {
    auto answer = std::make_shared<std::promise<Json>>();
    calls.push_back(answer->get_future());
    spawn_blocking([&app, &project, answer] {
      answer->set_value(app.invoke("git_status", Json{{"cwd", project.string()}}));
    });
  }
  ASSERT_TRUE(testing::eventually([&] { return pids_in(rec / "git-status.pids").size() == kCalls; }))
      << testing::read_text(rec / "git-status.pids");
  std::vector<pid_t> gits = pids_in(rec / "git-status.pids");

  auto asked = std::chrono::steady_clock::now();
  auto code = app.stop(SIGTERM, std::chrono::seconds(60));
  auto took = std::chrono::steady_clock::now() - asked;
  if (!code) print_log(home);
  ASSERT_TRUE(code.has_value()) << "the application did not end";
  EXPECT_EQ(*code, 0);
  // Calls 3 s, the runs' own stop 1.5 s, SIGTERM to SIGKILL 2 s, and room for a slow machine.
  EXPECT_LT(took, std::chrono::seconds(15)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  std::cerr << "quit took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
  for (auto& call : calls) {
    ASSERT_EQ(call.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(call.get()["error"], std::string(kQuitBeforeAnswerText));
  }
  // Every program and its group: the agent, its child, each git; a zombie counts as gone.
  std::vector<pid_t> ours = gits;
  ours.push_back(agent);
  ours.push_back(hang);
  for (pid_t pid : ours) {
    EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(pid); })) << pid << " outlived the application";
  }
  gits.push_back(agent);
  for (pid_t group : gits) {
    EXPECT_TRUE(testing::eventually([&] {
      // A group whose members are all zombies waiting for their new parent is gone too.
      for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string stat = testing::read_text(e.path() / "stat");
        auto close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
        auto fields = split(std::string_view(stat).substr(close + 2), ' ');
        if (fields.size() > 2 && fields[2] == std::to_string(group)) return false;
      }
      return true;
    })) << "group " << group << " outlived the application";
  }
}

}  // namespace
}  // namespace hk
