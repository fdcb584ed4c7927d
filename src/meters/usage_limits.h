// usage_limits.h: one Claude plan limit and the texts made from it.
//
// A Limit is what the usage page reports for one of the user's limits: the five-hour and
// seven-day windows, per-model weekly limits and whatever else the site's usage object holds.
// The functions here are pure: they turn a limit into the label and the percentage-and-reset
// text that the menu-bar item, the log and the commands show, decide which limits are shown
// and in which order they are kept. The caller passes the current time where one is needed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_record.h"

namespace hk::meters {

struct Limit {
  std::string key;                // "five_hour", "seven_day", "model_<name>", …
  std::optional<std::string> name;  // a model limit's display name
  std::optional<std::string> note;  // shown after the label in parentheses
  std::optional<double> pct;        // share used, in percent
  std::optional<double> resets_at;  // "resetsAt", epoch milliseconds
  bool operator==(const Limit&) const = default;
};

constexpr auto json_record(std::type_identity<Limit>) {
  return record("Limit", field("key", &Limit::key).required(), field("name", &Limit::name),
                field("note", &Limit::note), field("pct", &Limit::pct), field("resetsAt", &Limit::resets_at));
}

/// True when limit a is kept before limit b: five_hour, seven_day, model_ keys, the rest.
bool limit_order(const Limit& a, const Limit& b);
/// Sorts limits by limit_order, keeping the page's order among equals.
void sort_limits(std::vector<Limit>& limits);
/// The display label ("5-hour", "7-day Design", "Claude Opus 4 (up to 40% of weekly)").
std::string limit_label(const Limit& limit);
/// One word of a label made from a key: "omelette" reads "Design", others get a capital.
std::string label_word(std::string_view word);
/// "43% | 2h 5m", "43%" without a reset time, "—" without a percentage; now in epoch ms.
std::string limit_text(const Limit& limit, double now);
/// pct rounded half away from zero to a whole number (0 for a value that is not a number).
long long rounded_pct(double pct);
/// The wall clock in epoch milliseconds as a floating-point number (0 before 1970).
double now_ms_f64();
/// The limits that the menu and get_claude_limits list: those with a pct, five_hour,
/// seven_day and the one the user chose to display.
std::vector<Limit> shown_limits(const std::vector<Limit>& limits, std::string_view display_metric);

}  // namespace hk::meters
