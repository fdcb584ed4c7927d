/*
 * Answers the interface's usage and update commands from the shared states. The usage getters read
 * the chosen metric from the configuration, then pick limits from the Claude state and turn them
 * into UsageView JSON; while the meter is not Ready they answer null or an empty list. The two
 * register functions bind these bodies to command names.
 */
#include "meters/usage_commands.h"

#include "config/config.h"
#include "core/commands.h"
#include "meters/public_numbers.h"
#include "meters/update_state.h"
#include "meters/usage_state.h"

namespace hk::meters {
namespace {

std::string display_metric() {
  auto state = lock_config();
  return state->config.claude_usage.display_metric;
}

}  // namespace

Json usage_view_json(const Limit& limit) {
  return write_record(UsageView{limit.key, limit_label(limit), limit.pct, limit.resets_at});
}

Json get_claude_usage() {
  // Read first, so that the configuration lock is released before the usage state is locked.
  std::string metric = display_metric();
  auto state = claude_state();
  if (state->status.kind != UsageStatus::Kind::Ready) return nullptr;
  const Limit* chosen = nullptr;
  for (const auto& l : state->limits) {
    if (l.key == metric && l.pct) {
      chosen = &l;
      break;
    }
  }
  // The chosen limit is absent or has no percentage: with seven_day chosen but empty, a five_hour
  // at 43 can be answered instead.
  if (!chosen) {
    for (const auto& l : state->limits) {
      if (l.pct) {
        chosen = &l;
        break;
      }
    }
  }
  return chosen ? usage_view_json(*chosen) : Json(nullptr);
}

Json get_claude_limits() {
  std::string metric = display_metric();
  Json out = Json::array();
  auto state = claude_state();
  if (state->status.kind != UsageStatus::Kind::Ready) return out;
  for (const auto& l : shown_limits(state->limits, metric)) out.push_back(usage_view_json(l));
  return out;
}

void register_meter_commands() {
  set_command_body("get_claude_usage", [](const Args&) -> CommandResult { return get_claude_usage(); });
  set_command_body("get_claude_limits", [](const Args&) -> CommandResult { return get_claude_limits(); });
  set_command_body("set_claude_metric", [](const Args& a) -> CommandResult {
    if (auto set = set_claude_usage_value("displayMetric", Json(a.text("metric"))); !set) {
      return std::unexpected(set.error());
    }
    return Json(nullptr);
  });
  register_public_numbers_command();
}

void register_update_commands(std::function<UpdateDeps()> deps) {
  set_command_body("update_state", [](const Args&) -> CommandResult {
    // The copy takes only the UpdateState part, so pending stays out, and the lock is released
    // before the JSON is built.
    UpdateState copy = *lock_update_state();
    return update_state_json(copy);
  });
  set_command_body("check_update", [deps](const Args&) -> CommandResult {
    return update_state_json(check_for_update(deps()));
  });
  set_command_body("install_update", [deps](const Args&) -> CommandResult { return install_update(deps()); });
}

}  // namespace hk::meters
