/*
 * Checks the placement arithmetic with tables of cases: where the popover goes for an icon
 * rectangle, where the launcher goes for a pointer position, and how tall the launcher gets. The
 * monitors are passed in as arguments, so no display or host is needed.
 */
#include "shell/placement.h"

#include <gtest/gtest.h>

namespace hk {
namespace {

const MonitorInfo kLeft{{0, 0, 1920, 1080}, {0, 32, 1920, 1048}, 1.0};
const MonitorInfo kRight{{1920, 0, 1280, 1024}, {1920, 0, 1280, 984}, 2.0};

TEST(Placement, PopoverHangsUnderTheIconInsideTheWorkArea) {
  struct Case {
    const char* name;
    Rect icon;
    double w, h;
    std::vector<MonitorInfo> monitors;
    std::pair<double, double> at;
  };
  // The x is the icon's centre minus half the width, 900 + 12 - 192 = 720, and the y is 6 below
  // the icon, 4 + 24 + 6 = 34. Opening upwards gives 1050 - 6 - 560 = 484.
  const Case cases[] = {
      {"centred under the icon", {900, 4, 24, 24}, 384, 560, {kLeft}, {720, 34}},
      {"right end keeps 8 points inside", {1900, 4, 20, 24}, 384, 560, {kLeft}, {1528, 34}},
      {"left end keeps 8 points inside", {2, 4, 20, 24}, 384, 560, {kLeft}, {8, 34}},
      {"wider than the work area sits at the left margin", {900, 4, 24, 24}, 2000, 300, {kLeft}, {8, 34}},
      {"no room below opens above the icon", {900, 1050, 24, 24}, 384, 560, {kLeft}, {720, 484}},
      {"above never higher than 8 below the top", {900, 500, 24, 24}, 384, 1000, {kLeft}, {720, 40}},
      {"second monitor", {3000, 2, 20, 20}, 300, 400, {kLeft, kRight}, {2860, 28}},
      {"no monitor holds the icon: not kept inside", {-500, 4, 20, 20}, 384, 560, {kLeft}, {-682, 30}},
      {"halves round away from zero", {900.5, 4, 24, 24}, 384, 560, {}, {721, 34}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(place_popover(c.icon, c.w, c.h, c.monitors), c.at);
  }
}

TEST(Placement, LauncherOpensCentredOnTheMonitorUnderThePointer) {
  struct Case {
    const char* name;
    std::pair<double, double> pointer;
    std::vector<MonitorInfo> monitors;
    std::pair<double, double> at;
  };
  // The x centres a width of 720, as in 1920 + (1280 - 720) / 2 = 2200. The y matches 22% of the
  // full frame height: 1080 gives 237.6, so 238.
  const Case cases[] = {
      {"first monitor", {100, 100}, {kLeft, kRight}, {600, 238}},
      {"second monitor", {2500, 500}, {kLeft, kRight}, {2200, 225}},
      {"pointer outside every monitor: the first one", {9000, 9000}, {kRight, kLeft}, {2200, 225}},
      {"no monitor at all: a frame of its own size", {5, 5}, {}, {0, 101}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(place_launcher(c.pointer, 720, 460, c.monitors), c.at);
  }
}

TEST(Placement, LauncherHeightIsClampedAndRounded) {
  // Heights are held between 120 and 640, and 300.5 rounds up to 301.
  const std::pair<double, double> cases[] = {{50, 120}, {1000, 640}, {300.5, 301}, {300.4, 300}, {640, 640}};
  for (const auto& [content, height] : cases) {
    SCOPED_TRACE(content);
    EXPECT_EQ(launcher_height_for(content), height);
  }
}

}  // namespace
}  // namespace hk
