#include "platform/gtk/popup_placement.h"

#include <algorithm>

namespace hk {
namespace {

// One side: the wish (or the default) between the least side and the work area's side.
int side(int asked, int fallback, int available) {
  int wanted = asked > 0 ? asked : fallback;
  int most = available > 0 ? std::max(kPopupMinSide, available) : wanted;
  return std::clamp(wanted, kPopupMinSide, std::max(kPopupMinSide, most));
}

// One coordinate: the wish moved just enough that the window's whole side stays on the area.
int start(int asked, int length, int area_start, int area_length) {
  if (area_length <= 0) return asked;
  int last = std::max(area_start, area_start + area_length - length);
  return std::clamp(asked, area_start, last);
}

}  // namespace

PopupPlacement place_popup(const ScreenBox& asked, const ScreenBox& work_area) {
  PopupPlacement placement;
  placement.width = side(asked.width, kPopupDefaultWidth, work_area.width);
  placement.height = side(asked.height, kPopupDefaultHeight, work_area.height);
  if (asked.x != 0 || asked.y != 0) {
    placement.position = ScreenBox{start(asked.x, placement.width, work_area.x, work_area.width),
                                   start(asked.y, placement.height, work_area.y, work_area.height), 0, 0};
  }
  return placement;
}

}  // namespace hk
