#include "programs/menu_runs.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <future>

#include "config/config_state.h"
#include "core/log.h"
#include "support/fake_programs.h"
#include "platform/testing/fake_host.h"
#include "support/log_capture.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

TrayItem item(std::string type, std::string title, std::optional<std::string> command = std::nullopt) {
  TrayItem i;
  i.type = std::move(type);
  i.title = std::move(title);
  i.command = std::move(command);
  return i;
}

// A temporary home with the fake shell as $SHELL, the fake terminal and browser on the PATH
// and a recording host.
struct RunHome {
  TempHome t;
  fs::path bin, rec;
  testing::FakeHost fake;
  RunHome() {
    bin = testing::link_fakes(t, "bin",
                              {{"fake-terminal", "fake-terminal"}, {"google-chrome", "fake-terminal"},
                               {"fake-shell", "fake-shell"}});
    rec = t.root() / "rec";
    fs::create_directories(rec);
    t.set_env("HK_FAKE_DIR", rec.string());
    t.set_env("PATH", bin.string() + ":/usr/bin:/bin");
    t.set_env("SHELL", (bin / "fake-shell").string());
    testing::set_login_path("/login/bin:/usr/bin:/bin");
    set_host(&fake);
  }
  ~RunHome() { set_host(nullptr); }
};

TEST(MenuRuns, ItemCommandIsTrimmed) {
  EXPECT_EQ(item_command(item("script", "x", "  make test \n")).value(), "make test");
  EXPECT_EQ(item_command(item("script", "x", "   ")).error(), "missing command");
  EXPECT_EQ(item_command(item("script", "x")).error(), "missing command");
}

TEST(MenuRuns, ScriptRunsThroughTheLoginShellWithItsPath) {
  RunHome h;
  auto out = h.t.root() / "out";
  hk::testing::capture_log();
  auto ran = run_action(item("script", "  Build it ", " echo built > '" + out.string() + "' "), "Terminal");
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_EQ(testing::read_text(out), "built\n");
  EXPECT_EQ(testing::read_argv(h.rec / "shell.argv"),
            (std::vector<std::string>{"-lc", "echo built > '" + out.string() + "'"}));
  EXPECT_EQ(testing::read_text(h.rec / "shell.path"), "/login/bin:/usr/bin:/bin");
  EXPECT_NE(log.find("ran Build it (script)"), std::string::npos) << log;
}

TEST(MenuRuns, ScriptErrors) {
  RunHome h;
  std::string wide;
  for (int i = 0; i < 500; ++i) wide += "é";
  struct Case {
    std::string command, error;
  } cases[] = {
      {"exit 1", ""},
      {"echo '  failed badly  ' >&2; echo out; exit 3", "failed badly"},
      {"printf '" + wide + "' >&2; exit 1", wide.substr(0, 600)},
      {"kill -9 $$", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    hk::testing::capture_log();
    auto ran = run_action(item("script", "Job", c.command), "Terminal");
    std::string log = hk::testing::captured_log();
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error(), c.error);
    EXPECT_NE(log.find("Job failed: " + c.error + "\n"), std::string::npos) << log;
  }
}

TEST(MenuRuns, CommandOpensInTheTerminal) {
  RunHome h;
  ASSERT_TRUE(run_action(item("command", "Logs", "  tail -f \"$HOME/log\" "), "fake-terminal"));
  ASSERT_TRUE(testing::eventually([&] { return !testing::files_like(h.rec, "terminal-", ".argv").empty(); }));
  EXPECT_EQ(testing::read_argv(testing::files_like(h.rec, "terminal-", ".argv")[0]),
            (std::vector<std::string>{"-e", "bash", "-lc", "tail -f \"$HOME/log\"\nexec bash"}));
  EXPECT_EQ(run_action(item("command", "Logs", " "), "fake-terminal").error(), "missing command");
}

TEST(MenuRuns, UrlsGoToTheDefaultOrTheNamedBrowser) {
  RunHome h;
  auto url = [](std::optional<std::string> address, std::optional<std::string> browser) {
    TrayItem i = item("url", "Site");
    i.url = std::move(address);
    i.browser_name = std::move(browser);
    return i;
  };
  ASSERT_TRUE(run_action(url(" https://example.com/a ", std::nullopt), "Terminal"));
  ASSERT_TRUE(run_action(url("https://example.com/b", "inAppBrowser"), "Terminal"));
  ASSERT_TRUE(run_action(url("https://example.com/c", "  "), "Terminal"));
  EXPECT_EQ(h.fake.calls(), (std::vector<std::string>{"open https://example.com/a", "open https://example.com/b",
                                                      "open https://example.com/c"}));

  ASSERT_TRUE(run_action(url("https://example.com/d?x=$(id)", "  Google Chrome "), "Terminal"));
  ASSERT_TRUE(testing::eventually([&] { return !testing::files_like(h.rec, "terminal-", ".argv").empty(); }));
  EXPECT_EQ(testing::read_argv(testing::files_like(h.rec, "terminal-", ".argv")[0]),
            (std::vector<std::string>{"https://example.com/d?x=$(id)"}));

  EXPECT_EQ(run_action(url("  ", std::nullopt), "Terminal").error(), "missing url");
  EXPECT_EQ(run_action(url(std::nullopt, std::nullopt), "Terminal").error(), "missing url");
  EXPECT_EQ(run_action(url("https://x", "Safari"), "Terminal").error(), "The browser Safari was not found.");
  EXPECT_EQ(run_action(url("--new-window", "google-chrome"), "Terminal").error(),
            "The address --new-window cannot be opened: it begins with \"-\".");
  h.fake.fail("open_url", "No browser is set up.");
  EXPECT_EQ(run_action(url("https://x", std::nullopt), "Terminal").error(), "No browser is set up.");
}

TEST(MenuRuns, AScriptThatStartsAProgramInTheBackgroundEndsWithTheScript) {
  RunHome h;
  auto pidfile = h.t.root() / "app.pid";
  // `app &`: the program keeps the script's output pipes and runs on after the script.
  auto ran = std::async(std::launch::async, [&] {
    return run_action(item("script", "Open app", "sleep 300 & echo $! > '" + pidfile.string() + "'"), "Terminal");
  });
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the run waited for the program";
  auto result = ran.get();
  EXPECT_TRUE(result) << result.error();
  auto app = testing::written_pid(pidfile);
  ASSERT_TRUE(app);
  EXPECT_FALSE(testing::process_gone(*app));  // the program is the user's and stays
  ::kill(*app, SIGKILL);
}

TEST(MenuRuns, StoppingTheRunsEndsTheRunningScriptsGroupAndRefusesNewRuns) {
  RunHome h;
  auto pidfile = h.t.root() / "child.pid";
  auto marker = h.t.root() / "started";
  // A script that ignores SIGTERM and leaves a child that ignores it too.
  auto ran = std::async(std::launch::async, [&] {
    return run_action(item("script", "Long job",
                           "trap '' TERM; (trap '' TERM; sleep 300) & echo $! > '" + pidfile.string() + "'; wait"),
                      "Terminal");
  });
  std::optional<pid_t> child;
  ASSERT_TRUE(testing::eventually([&] { return (child = testing::written_pid(pidfile)).has_value(); }));
  EXPECT_EQ(stop_menu_runs(std::chrono::seconds(30)), 1u);
  ASSERT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the stop did not end the run";
  EXPECT_EQ(ran.get().error(), "Harborkit Voza is quitting.");
  EXPECT_TRUE(testing::eventually([&] { return testing::process_gone(*child); })) << "the script's child outlived it";

  hk::testing::capture_log();
  auto refused = run_action(item("script", "Later", "touch '" + marker.string() + "'"), "Terminal");
  std::string log = hk::testing::captured_log();
  EXPECT_EQ(refused.error(), "Harborkit Voza is quitting.");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_NE(log.find("Later failed: Harborkit Voza is quitting."), std::string::npos) << log;
  EXPECT_EQ(stop_menu_runs(), 0u);  // nothing runs any more: nothing to stop
  resume_menu_runs();
  EXPECT_TRUE(run_action(item("script", "Again", "true"), "Terminal").has_value());
}

TEST(MenuRuns, TheLogCutsALongTitle) {
  RunHome h;
  std::string title(100'000, 't');
  hk::testing::capture_log();
  auto ran = run_action(item("script", title, "true"), "Terminal");
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(ran);
  EXPECT_NE(log.find("ran " + std::string(kMaxLogValue - 1, 't') + "… (script)\n"), std::string::npos) << log;
  EXPECT_LT(log.size(), 1000u);
}

TEST(MenuRuns, UnsupportedTypes) {
  RunHome h;
  for (std::string type : {"menu", "separator", "", "Script", "URL"}) {
    SCOPED_TRACE(type);
    hk::testing::capture_log();
    auto ran = run_action(item(type, " Thing "), "Terminal");
    std::string log = hk::testing::captured_log();
    EXPECT_EQ(ran.error(), "unsupported item type " + type);
    EXPECT_NE(log.find("Thing failed: unsupported item type " + type), std::string::npos) << log;
  }
}

TEST(MenuRuns, FindsConfiguredItemsByIndexPath) {
  RunHome h;
  ConfigValues values;
  TrayItem link = item("url", "Docs");
  link.items = {item("script", "Nested", "true")};
  TrayItem menu = item("menu", "Tools");
  menu.items = {item("separator", ""), item("command", "Top", "htop")};
  values.config.items = {link, menu};
  values.config.terminal_app = "fake-terminal";
  install_config_state(values);
  EXPECT_EQ(find_tray_item({0, 0})->title, "Nested");
  EXPECT_EQ(find_tray_item({1, 1})->title, "Top");
  EXPECT_EQ(find_tray_item({1})->items.size(), 2u);
  for (std::vector<std::size_t> path : {std::vector<std::size_t>{}, {2}, {1, 2}, {0, 0, 0}}) {
    EXPECT_EQ(find_tray_item(path).error(), "menu item not found");
  }
  EXPECT_EQ(configured_terminal_app(), "fake-terminal");
}

}  // namespace
}  // namespace hk
