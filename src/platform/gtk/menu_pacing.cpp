// menu_pacing.cpp: see menu_pacing.h.
#include "platform/gtk/menu_pacing.h"

#include <algorithm>

namespace hk {

// Entries are compared by position, so an insertion or a reorder counts as Layout. A text
// difference is only remembered while the loop goes on, because a later entry or a nested child
// may still raise the result to Layout.
MenuChange menu_change(const std::vector<MenuEntry>& before, const std::vector<MenuEntry>& after) {
  if (before.size() != after.size()) return MenuChange::Layout;
  MenuChange change = MenuChange::None;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const MenuEntry& a = before[i];
    const MenuEntry& b = after[i];
    if (a.kind != b.kind || a.id != b.id || a.enabled != b.enabled || a.checked != b.checked ||
        a.accelerator != b.accelerator) {
      return MenuChange::Layout;
    }
    MenuChange inner = menu_change(a.children, b.children);
    if (inner == MenuChange::Layout) return MenuChange::Layout;
    if (inner == MenuChange::Text || a.text != b.text) change = MenuChange::Text;
  }
  return change;
}

bool MenuSignalPacer::changed(MenuChange change, std::int64_t now_ms) {
  if (change == MenuChange::None) return false;
  // With a signal sent at 5000, a text change at 12000 is held until 15000; one at exactly 15000
  // goes out.
  if (change == MenuChange::Text && last_sent_ && now_ms - *last_sent_ < kMenuTextPause) {
    held_ = true;
    return false;
  }
  sent(now_ms);
  return true;
}

bool MenuSignalPacer::about_to_show(std::int64_t now_ms) {
  if (!held_) return false;
  sent(now_ms);
  return true;
}

bool MenuSignalPacer::tick(std::int64_t now_ms) {
  // The held_ test must come first: due() is empty without a held change.
  if (!held_ || now_ms < *due()) return false;
  sent(now_ms);
  return true;
}

std::optional<std::int64_t> MenuSignalPacer::due() const {
  if (!held_) return std::nullopt;
  // held_ is set only once last_sent_ has a value, so the fallback 0 is never used.
  return last_sent_.value_or(0) + kMenuTextPause;
}

// Any signal, Layout included, restarts the pause and covers a held text change.
void MenuSignalPacer::sent(std::int64_t now_ms) {
  last_sent_ = now_ms;
  held_ = false;
}

}  // namespace hk
