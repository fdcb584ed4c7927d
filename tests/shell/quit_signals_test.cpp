#include "shell/quit_signals.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/process.h"
#include "support/app_process.h"
#include "support/temp_home.h"

namespace hk {
namespace {

// The real binary in browser mode, stopped by a signal as a desktop session or Ctrl+C would.
TEST(QuitSignals, ATermOrInterruptEndsTheApplicationThroughItsOwnExit) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    hk::testing::TempHome home;
    home.set_env("DISPLAY", std::nullopt);
    home.set_env("WAYLAND_DISPLAY", std::nullopt);
    ProcessOptions options;
    options.argv = {hk::testing::harborkit_binary(), "--browser"};
    auto child = Child::start(options);
    ASSERT_TRUE(child) << child.error().text;
    std::string out;
    char buffer[256];
    while (out.find("running at") == std::string::npos) {
      ssize_t n = ::read(child->out_fd(), buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
    }
    ASSERT_NE(out.find("running at"), std::string::npos) << out;
    ASSERT_EQ(::kill(child->pid(), sig), 0);
    // Leaving through the loop gives the loop's code, 0, instead of death by the signal.
    EXPECT_EQ(child->wait(), 0);
  }
}

}  // namespace
}  // namespace hk
