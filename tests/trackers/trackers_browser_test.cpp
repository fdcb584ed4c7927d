// End to end through the browser host: a Jira site and an Azure DevOps organization (the
// emulator) connected, their projects and statuses listed, a folder bound, and everything
// found again after a restart, with the tokens in a real gnome-keyring on a private bus.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/app_process.h"
#include "support/keyring_session.h"
#include "support/temp_home.h"
#include "support/tracker_emulator.h"

namespace hk::trackers {
namespace {

namespace fs = std::filesystem;
using hk::testing::AppProcess;
using hk::testing::ok;

// Run by the test below inside dbus-run-session with an unlocked gnome-keyring.
TEST(TrackersBrowserInside, AccountsProjectsStatusesAndABindingOutliveARestart) {
  // Without the keyring session the test skips itself, so a plain run of the whole binary passes
  // over it.
  if (!hk::testing::inside_keyring_session()) GTEST_SKIP() << "only run by TrackersBrowser.ConnectListBindRestart";
  hk::testing::TempHome home;
  hk::testing::TrackerEmulator emu;
  emu.with_defaults();
  // A process takes its environment at launch, so the emulator's address must be in place before
  // either AppProcess is created.
  home.set_env("HARBORKIT_TRACKERS_TEST_SERVER", emu.address());
  const fs::path project = home.root() / "proj";
  fs::create_directories(project);
  Json before;
  {
    // The inner block bounds the lifetime of app: it is destroyed before the files are scanned and
    // before the second process starts.
    AppProcess app;
    Json jira = ok(app, "tracker_connect",
                   {{"kind", "jira"}, {"site", "acme.atlassian.net"}, {"email", "dev@acme.test"}, {"token", "jira-token-1"}});
    EXPECT_EQ(jira["accounts"][0]["id"], "jira:acme.atlassian.net");
    Json ado = ok(app, "tracker_connect",
                  {{"kind", "ado"}, {"site", "https://dev.azure.com/acme"}, {"email", ""}, {"token", "ado-token-12"}});
    EXPECT_EQ(ado["accounts"].size(), 2u);
    // Calls invoke directly instead of ok because the refusal is the expected answer here: a bare
    // acme is not accepted as a Jira site.
    Json refused = app.invoke("tracker_connect", {{"kind", "jira"}, {"site", "acme"}, {"email", "a@b"}, {"token", "12345678"}});
    EXPECT_EQ(refused["error"], "Use your Jira site, like your-team.atlassian.net");

    Json projects = ok(app, "tracker_projects", {{"account", "ado:acme"}});
    // Accounts keep the order in which they were connected, so index 1 is the Azure DevOps one.
    EXPECT_EQ(projects["accounts"][1]["projects"][0]["name"], "Alpha");
    EXPECT_EQ(ok(app, "tracker_statuses", {{"account", "jira:acme.atlassian.net"}, {"key", "ALP-7"}}),
              Json::parse(R"([{"name": "In Progress", "cat": "active"}, {"name": "Done", "cat": "done"},
                {"name": "Code Review", "cat": "review"}])"));
    EXPECT_EQ(ok(app, "tracker_statuses", {{"account", "ado:acme"}, {"key", "AB#42"}}).size(), 4u);
    EXPECT_EQ(ok(app, "tracker_test", {{"account", "ado:acme"}}), "Azure DevOps answers \u00b7 **Ada Ops** in acme");

    // The folder is sent with a trailing slash but is looked up without it below, so the binding
    // has to be stored under the normalized path.
    Json bound = ok(app, "tracker_set_folder",
                    {{"folder", project.string() + "/"}, {"account", "jira:acme.atlassian.net"}, {"project", "ALP"}});
    EXPECT_EQ(bound["folders"][project.string()]["project"], "ALP");
    ok(app, "tracker_set_rules", {{"rules", {{"plan", true}}}});
    ok(app, "tracker_set_patterns", {{"patterns", {{"branch", "work/{key}"}}}});
    before = ok(app, "get_trackers", Json::object());
  }
  // Everything has been saved by now, so a token kept in plain text in a regular file under the
  // home would be found here.
  for (const auto& entry : fs::recursive_directory_iterator(home.root())) {
    if (!entry.is_regular_file()) continue;
    std::string text = hk::testing::read_text(entry.path());
    EXPECT_EQ(text.find("jira-token-1"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find("ado-token-12"), std::string::npos) << entry.path();
  }
  AppProcess again;
  Json after = ok(again, "get_trackers", Json::object());
  // The version is not part of either store file and does not carry over to a new process, so both
  // copies drop it before they are compared.
  before.erase("version");
  after.erase("version");
  EXPECT_EQ(after, before);
  EXPECT_EQ(after["rules"]["plan"], true);
  EXPECT_EQ(after["patterns"]["branch"], "work/{key}");
  // The tokens come back from the keyring: the accounts still work after the restart.
  emu.clear_requests();
  EXPECT_EQ(ok(again, "tracker_test", {{"account", "jira:acme.atlassian.net"}}),
            "Jira answers \u00b7 signed in as **Dana Dev** (dana@acme.test)");
  EXPECT_EQ(emu.requests().at(0).header("authorization"), hk::testing::basic_auth("dana@acme.test", "jira-token-1"));
}

TEST(TrackersBrowser, ConnectListBindRestart) {
  ASSERT_TRUE(fs::exists(hk::testing::harborkit_binary())) << "build the harborkit target first";
  // The string has to match the suite and test name above exactly, so a rename must change both.
  hk::testing::run_inside_keyring_session("TrackersBrowserInside.AccountsProjectsStatusesAndABindingOutliveARestart", 1);
}

}  // namespace
}  // namespace hk::trackers
