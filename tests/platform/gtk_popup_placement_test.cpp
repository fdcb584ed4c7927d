/*
 * Checks how a popup's requested box is turned into a size and an optional position inside the
 * monitor's work area. Each row is placed and then written out as one short text, so size and
 * position are compared together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/popup_placement.h"

namespace hk {
namespace {

// The position is added only when there is one, so an expected "480x640" also demands that none
// was set.
std::string describe(const PopupPlacement& p) {
  std::string text = std::to_string(p.width) + "x" + std::to_string(p.height);
  if (p.position) text += " at " + std::to_string(p.position->x) + "," + std::to_string(p.position->y);
  return text;
}

TEST(PopupPlacement, HonoursTheAskedSizeWithinTheWorkArea) {
  const ScreenBox screen{0, 0, 1600, 1000};
  struct Case {
    std::string name;
    ScreenBox asked, area;
    std::string expected;
  };
  // A side of 0 takes the default, 480 wide or 640 high. The area cuts a side first and the least
  // side of 200 is applied last, so an area of 150x120 still gives 200x200; an empty area cuts
  // nothing. A position is pulled back until the popup fits: 1600 - 520 = 1080 and 1000 - 380 =
  // 620. One nonzero coordinate is enough to count as a position, as "0,80" shows.
  const std::vector<Case> cases = {
      {"nothing asked: the sign-in size", {}, screen, "480x640"},
      {"a size asked", {0, 0, 520, 380}, screen, "520x380"},
      {"only a width asked", {0, 0, 700, 0}, screen, "700x640"},
      {"only a height asked", {0, 0, 0, 300}, screen, "480x300"},
      {"too small: raised to the least side", {0, 0, 50, 10}, screen, "200x200"},
      {"too large: cut to the work area", {0, 0, 5000, 4000}, screen, "1600x1000"},
      {"a work area below a panel", {0, 0, 900, 900}, {0, 40, 800, 760}, "800x760"},
      {"a work area smaller than the least side", {0, 0, 600, 600}, {0, 0, 150, 120}, "200x200"},
      {"a small screen cuts the default", {}, {0, 0, 1024, 600}, "480x600"},
      {"no work area known", {0, 0, 3000, 50}, {}, "3000x200"},
      {"a position asked", {100, 120, 520, 380}, screen, "520x380 at 100,120"},
      {"a position past the right and bottom edges", {1500, 900, 520, 380}, screen, "520x380 at 1080,620"},
      {"a position before the area of a second monitor", {1700, 10, 400, 300}, {1920, 30, 1280, 1000},
       "400x300 at 1920,30"},
      {"a negative position", {-300, -50, 400, 300}, screen, "400x300 at 0,0"},
      {"only a top asked", {0, 80, 0, 0}, screen, "480x640 at 0,80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(place_popup(c.asked, c.area)), c.expected);
  }
}

}  // namespace
}  // namespace hk
