// popup_placement.h: where a sign-in pop-up window opens and how large it is.
//
// A page that opens a window may ask for its size and position (window.open's features). The
// pop-up honours the wish within bounds: each side at least kPopupMinSide and at most the work
// area of the monitor it opens on, and a position that keeps the whole window on that area.
// A side the page did not ask for gets the sign-in size (480 × 640). WebKit reports an
// unasked side or position as 0, so a page that asks for the top-left corner exactly (0, 0)
// is placed by the window manager instead. Pure arithmetic, tested without a display.
#pragma once

#include <optional>

namespace hk {

inline constexpr int kPopupMinSide = 200;
inline constexpr int kPopupDefaultWidth = 480;
inline constexpr int kPopupDefaultHeight = 640;

/// A rectangle in screen pixels; a width or height of 0 means "not given".
struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ScreenBox&) const = default;
};

struct PopupPlacement {
  int width = kPopupDefaultWidth, height = kPopupDefaultHeight;
  std::optional<ScreenBox> position;  // only x and y are used; none: the window manager places it
  bool operator==(const PopupPlacement&) const = default;
};

/// The pop-up's size and position for the page's wish `asked` on a monitor whose work area is
/// `work_area` (a work area of size 0 bounds nothing from above). Never fails.
[[nodiscard]] PopupPlacement place_popup(const ScreenBox& asked, const ScreenBox& work_area);

}  // namespace hk
