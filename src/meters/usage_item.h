// usage_item.h: the Claude usage meter's menu-bar item.
//
// The item "claude-usage" shows the chosen limit as its title ("43% | 2h 5m"), a tooltip and
// a menu with the limits, sign-in, refresh, a compact title and hiding. usage_item_view works
// the whole look out from the state and the settings (pure); the three operations below run
// on the main thread, posted by the usage worker, and change the item only when its
// signature says something visible changed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "meters/usage_state.h"
#include "platform/host.h"

namespace hk::meters {

inline constexpr std::string_view kUsageItemId = "claude-usage";

struct UsageItemView {
  std::string title;
  std::string tooltip;
  std::vector<MenuEntry> menu;
  std::string signature;
};

/// The item's title, tooltip, menu and signature for this state and these settings; now in
/// epoch milliseconds. signed_in_before is whether an organisation was ever saved: someone who
/// never signed in is not asked to sign in "again".
UsageItemView usage_item_view(const UsageStatus& status, const std::vector<Limit>& limits,
                              const std::string& display_metric, bool compact, double now,
                              bool signed_in_before = true);

/// Creates the item unless it exists, then brings it up to date.
void create_usage_item();
/// Brings title, tooltip and menu in line with the state.
void update_usage_item();
/// Closes the usage page and removes the item.
void hide_usage_item();

}  // namespace hk::meters
