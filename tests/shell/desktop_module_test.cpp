// Which libraries the real binary maps: the browser host runs without the desktop libraries,
// and a named display makes the binary load its desktop module (here the display cannot be
// opened, so it goes on with the browser host).
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/process.h"
#include "support/app_process.h"
#include "support/temp_home.h"

namespace hk {
namespace {

using hk::testing::TempHome;

struct Started {
  std::string out;
  std::string err;
  std::string maps;  // the process's mapped files once its address was printed
};

// Runs the binary until it prints its address, reads its mappings then, and stops it.
Started start_until_address(const std::vector<std::string>& args, std::vector<EnvEdit> env) {
  ProcessOptions options;
  options.argv = {hk::testing::harborkit_binary()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.env = std::move(env);
  auto child = Child::start(options);
  EXPECT_TRUE(child.has_value());
  if (!child) return {};
  Started seen;
  bool printed = false;
  ChildSinks sinks;
  sinks.out = [&](std::string_view bytes) {
    seen.out.append(bytes);
    if (printed || seen.out.find("is running at") == std::string::npos) return;
    printed = true;
    std::ifstream maps("/proc/" + std::to_string(child->pid()) + "/maps");
    std::stringstream text;
    text << maps.rdbuf();
    seen.maps = text.str();
    (void)child->signal(SIGTERM);
  };
  sinks.err = [&](std::string_view bytes) { seen.err.append(bytes); };
  ReadOptions read;
  read.limit = std::chrono::seconds(120);
  (void)read_child(*child, sinks, read);
  (void)child->wait();
  EXPECT_TRUE(printed) << seen.out << seen.err;
  return seen;
}

bool maps_library(const std::string& maps, const std::string& name) { return maps.find(name) != std::string::npos; }

TEST(DesktopModule, TheBrowserHostRunsWithoutTheDesktopLibraries) {
  TempHome home;
  Started run = start_until_address({"--browser"}, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
  ASSERT_FALSE(run.maps.empty());
  for (const char* library : {"libgtk-3.so", "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libnotify.so",
                              "libdbusmenu-glib.so", "libX11.so", "harborkit-gtk.so"}) {
    EXPECT_FALSE(maps_library(run.maps, library)) << library;
  }
}

TEST(DesktopModule, ANamedDisplayLoadsTheModuleAndADeadOneFallsBackToTheBrowserHost) {
  TempHome home;
  // No server listens on this display: the module loads, cannot open it and says so.
  Started run = start_until_address({}, {{"DISPLAY", ":65433"}, {"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_NE(run.err.find("the display could not be opened; starting the browser host instead"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("could not be loaded"), std::string::npos) << run.err;
  EXPECT_TRUE(maps_library(run.maps, "libgtk-3.so"));
  EXPECT_TRUE(maps_library(run.maps, "harborkit-gtk.so"));
}

}  // namespace
}  // namespace hk
