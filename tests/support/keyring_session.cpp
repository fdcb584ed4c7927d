/*
 * Starts the running test binary again as a child under a private D-Bus session, and judges it by
 * its exit code and by gtest's summary line. The variable put into the child's environment is the
 * one the first function looks up, so the two names must match.
 */
#include "support/keyring_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/process.h"
#include "support/temp_home.h"

namespace hk::testing {

bool inside_keyring_session() { return std::getenv("HK_KEYRING_INSIDE") != nullptr; }

void run_inside_keyring_session(const std::string& filter, std::size_t count, std::chrono::seconds limit) {
  TempHome home;  // the keyring's own files stay out of the real home too
  ProcessOptions options;
  // Bash receives the path as $0 and the filter as $1, so neither is parsed as script text.
  options.argv = {"dbus-run-session", "--", "bash", "-c",
                  "eval \"$(printf throwaway | gnome-keyring-daemon --unlock --components=secrets)\" && "
                  "exec \"$0\" --gtest_filter=\"$1\"",
                  std::filesystem::read_symlink("/proc/self/exe").string(), filter};
  options.env = {{"HK_KEYRING_INSIDE", "1"}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
  options.limit = limit;
  auto run = run_process(options);
  ASSERT_TRUE(run) << run.error().text;
  EXPECT_EQ(run->code, 0) << run->out << run->err;
  // gtest also exits with 0 when tests skip themselves or the filter matches none, so the number
  // is checked as well: 1 gives "1 test.", 3 gives "3 tests.".
  const std::string passed = "[  PASSED  ] " + std::to_string(count) + (count == 1 ? " test." : " tests.");
  EXPECT_NE(run->out.find(passed), std::string::npos) << run->out << run->err;
}

}  // namespace hk::testing
