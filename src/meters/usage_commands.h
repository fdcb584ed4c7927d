// usage_commands.h: the interface's usage commands.
//
// get_claude_usage answers the chosen limit (or the first with a percentage) while the meter
// is Ready, else null; get_claude_limits the limits the menu lists; set_claude_metric writes
// claudeUsage.displayMetric. All three run on the main thread.
#pragma once

#include <functional>

#include "meters/update_check.h"

#include "core/json.h"
#include "core/json_record.h"
#include "meters/usage_limits.h"

namespace hk::meters {

/// One limit as the interface receives it.
struct UsageView {
  std::string key, label;
  std::optional<double> pct, resets_at;
};

constexpr auto json_record(std::type_identity<UsageView>) {
  return record("UsageView", field("key", &UsageView::key), field("label", &UsageView::label),
                field("pct", &UsageView::pct), field("resetsAt", &UsageView::resets_at));
}

/// The limit's UsageView as JSON: key, label, pct, resetsAt.
Json usage_view_json(const Limit& limit);
Json get_claude_usage();
Json get_claude_limits();
/// Registers the bodies of get_claude_usage, get_claude_limits, set_claude_metric and
/// public_numbers.
void register_meter_commands();

/// Registers update_state, check_update and install_update; deps is asked afresh at each call.
void register_update_commands(std::function<UpdateDeps()> deps);

}  // namespace hk::meters
