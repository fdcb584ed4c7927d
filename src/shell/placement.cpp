/*
 * Computes window corners from screen rectangles: each placement finds the monitor whose full
 * frame holds a point, works in fractions and rounds only the result. No state is kept between
 * calls.
 */
#include "shell/placement.h"

#include <algorithm>
#include <cmath>

namespace hk {
namespace {

// Right and bottom edges are excluded, so a point where two monitors meet matches only one.
bool contains(const Rect& r, double x, double y) {
  return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

}  // namespace

double round_half_away(double value) { return std::round(value); }

std::pair<double, double> place_popover(const Rect& icon, double width, double height,
                                        const std::vector<MonitorInfo>& monitors) {
  double x = icon.x + icon.width / 2 - width / 2;
  double y = icon.y + icon.height + 6;
  auto monitor = std::find_if(monitors.begin(), monitors.end(),
                              [&](const MonitorInfo& m) { return contains(m.frame, icon.x, icon.y); });
  if (monitor != monitors.end()) {
    const Rect& work = monitor->work;
    double left = work.x + 8;
    // A popover too wide for the work area would put right below left, which std::clamp forbids;
    // it then sits at the left margin.
    double right = std::max(work.x + work.width - width - 8, left);
    x = std::clamp(x, left, right);
    // With a work area from 0 to 1080, an icon at y 1050 and 24 high, and a popover of 400, y is
    // 1080, too low, and becomes 644.
    if (y + height > work.y + work.height - 8) y = std::max(icon.y - 6 - height, work.y + 8);
  }
  return {round_half_away(x), round_half_away(y)};
}

std::pair<double, double> place_launcher(std::pair<double, double> pointer, double width, double height,
                                         const std::vector<MonitorInfo>& monitors) {
  // With no monitors this frame stays, giving left 0 and top 0.22 * height.
  Rect frame{0, 0, width, height};
  auto under = std::find_if(monitors.begin(), monitors.end(),
                            [&](const MonitorInfo& m) { return contains(m.frame, pointer.first, pointer.second); });
  if (under != monitors.end()) {
    frame = under->frame;
  } else if (!monitors.empty()) {
    frame = monitors.front().frame;
  }
  double left = (frame.width - width) * 0.5 + frame.x;
  double top = frame.height * 0.22 + frame.y;
  return {round_half_away(left), round_half_away(top)};
}

double launcher_height_for(double content_height) {
  return round_half_away(std::clamp(content_height, 120.0, 640.0));
}

}  // namespace hk
