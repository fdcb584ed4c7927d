// menu_pacing.h: when a menu-bar item tells the tray host that its menu changed.
//
// A tray host answers every dbusmenu LayoutUpdated signal by reading the whole menu again, so
// an item whose menu text follows a live figure (the pinger's latency, the usage meter's reset
// time) would wake the host on every figure. A menu equal to the one served sends nothing; a
// change of entries, kinds or states goes out at once; a change of texts alone goes out at
// most once per kMenuTextPause, and at once when the menu is about to show, so what a user
// sees on opening the menu is always the current text. The menu that GetLayout serves is
// always the newest one: only the signal waits. Pure logic over a clock given in
// milliseconds, tested without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/host.h"

namespace hk {

inline constexpr std::int64_t kMenuTextPause = 10'000;

enum class MenuChange { None, Text, Layout };

/// How `after` differs from `before`: not at all, in texts only, or in anything else.
[[nodiscard]] MenuChange menu_change(const std::vector<MenuEntry>& before, const std::vector<MenuEntry>& after);

class MenuSignalPacer {
 public:
  /// The menu changed at `now_ms`: true when the signal goes out now, false when it is held
  /// (due() then says when) or not needed.
  [[nodiscard]] bool changed(MenuChange change, std::int64_t now_ms);
  /// The host is about to show the menu: true when a held change must go out now.
  [[nodiscard]] bool about_to_show(std::int64_t now_ms);
  /// The pause ended: true when a held change goes out now.
  [[nodiscard]] bool tick(std::int64_t now_ms);
  /// When a held change is due, if one is held.
  [[nodiscard]] std::optional<std::int64_t> due() const;

 private:
  void sent(std::int64_t now_ms);
  std::optional<std::int64_t> last_sent_;
  bool held_ = false;
};

}  // namespace hk
