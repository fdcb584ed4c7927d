// The token's life in a real Secret Service: gnome-keyring on a private session bus.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/process.h"
#include "platform/browser/browser_host.h"
#include "platform/secret_service.h"
#include "support/keyring_session.h"
#include "support/temp_home.h"
#include "support/tracker_emulator.h"
#include "trackers/accounts.h"
#include "trackers/tracker_http.h"
#include "trackers/trackers_restore.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {
namespace {

namespace fs = std::filesystem;

// Run by the test below inside dbus-run-session with an unlocked gnome-keyring.
TEST(TrackerKeyringInside, TheTokenGoesToTheKeyringAndComesBack) {
  // An ordinary run must stop here, because the steps below write under HOME and store tokens in
  // whichever keyring answers on the session bus.
  if (!hk::testing::inside_keyring_session()) GTEST_SKIP() << "only run by TrackerKeyring.WorksOnAPrivateSessionBus";
  hk::testing::TrackerEmulator emu;
  emu.with_defaults();
  TrackerDeps deps;
  // This has to be set before the first connect: requests for acme.atlassian.net then arrive at
  // the emulator, which the check on emu.requests() relies on.
  deps.http.connect_to = emu.address();
  install_tracker_deps(deps);
  // A host whose callback does nothing is enough, as the test looks only at the keyring, the
  // requests and the files.
  BrowserHost browser([](std::string, Json, std::string, std::function<void(CommandResult)>) {});
  set_host(&browser);
  fs::path dir = fs::path(std::getenv("HOME")) / "config";
  restore_trackers_store(dir);

  auto view = tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1");
  ASSERT_TRUE(view) << view.error();
  // The outer result tells whether the lookup worked and the inner optional whether an item
  // exists, so the nullopt expected after the disconnect means "no such item" and not a failed
  // lookup.
  EXPECT_EQ(keyring_lookup("com.plumwick.qz.harborkit-zuzo.trackers", "jira:acme.atlassian.net").value(),
            std::optional<std::string>("jira-token-1"));
  // Without this the next call could use the token held in memory and would prove nothing about
  // the keyring.
  lock_trackers()->token_cache.clear();
  auto test = tracker_test("jira:acme.atlassian.net");  // reads the token back from the keyring
  ASSERT_TRUE(test) << test.error();
  EXPECT_EQ(emu.requests().back().header("authorization"), hk::testing::basic_auth("dana@acme.test", "jira-token-1"));
  // Connecting the same account again must replace the item under its key, not leave the first
  // token there.
  ASSERT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-2"));
  EXPECT_EQ(keyring_lookup("com.plumwick.qz.harborkit-zuzo.trackers", "jira:acme.atlassian.net").value(),
            std::optional<std::string>("jira-token-2"));
  ASSERT_TRUE(tracker_disconnect("jira:acme.atlassian.net"));
  EXPECT_EQ(keyring_lookup("com.plumwick.qz.harborkit-zuzo.trackers", "jira:acme.atlassian.net").value(),
            std::nullopt);
  ASSERT_TRUE(tracker_disconnect("jira:acme.atlassian.net"));  // a missing item is no error
  // Both tokens begin with "jira-token", so one search per file shows that neither was written to
  // the config directory.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(hk::testing::read_text(entry.path()).find("jira-token"), std::string::npos) << entry.path();
    }
  }
  // The host is a local variable, so the global pointer to it is cleared before it goes out of
  // scope.
  set_host(nullptr);
  install_tracker_deps({});
}

TEST(TrackerKeyring, WorksOnAPrivateSessionBus) {
  for (const char* tool : {"dbus-run-session", "gnome-keyring-daemon"}) {
    // getenv gives null for an unset variable, which must not be turned into a string, so an empty
    // path takes its place.
    ASSERT_TRUE(find_in_path(tool, std::getenv("PATH") ? std::getenv("PATH") : "")) << tool << " is missing";
  }
  // The text must match the suite and test name above exactly; renaming that test means changing
  // it here too.
  hk::testing::run_inside_keyring_session("TrackerKeyringInside.TheTokenGoesToTheKeyringAndComesBack", 1,
                                          std::chrono::seconds(120));
}

TEST(TrackerKeyring, WithoutASecretServiceConnectingSaysWhatToStart) {
  hk::testing::TempHome home;
  // The address names a socket that the test does not create, so the store call has no bus to
  // reach.
  home.set_env("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.root() / "no-bus").string());
  auto stored = keyring_store("com.plumwick.qz.harborkit-zuzo.trackers", "jira:x", "secret-1");
  ASSERT_FALSE(stored);
  EXPECT_NE(stored.error().find("no keyring answers on the session bus"), std::string::npos) << stored.error();
  EXPECT_NE(stored.error().find("gnome-keyring"), std::string::npos) << stored.error();
}

}  // namespace
}  // namespace hk::trackers
