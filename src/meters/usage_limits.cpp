/*
 * Turns one limit into the texts the meter shows and settles which limits are listed and in what
 * order. limit_label builds the name and limit_text the percentage with the time left, with small
 * helpers for words and rounding. Apart from now_ms_f64, which reads the system clock, the
 * functions work only on their arguments.
 */
#include "meters/usage_limits.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text.h"

namespace hk::meters {
namespace {

// Lower ranks come first; model_ keys share rank 2, and the stable sort keeps their order.
int rank(std::string_view key) {
  if (key == "five_hour") return 0;
  if (key == "seven_day") return 1;
  if (key.starts_with("model_")) return 2;
  return 3;
}

bool blank(const std::optional<std::string>& text) { return !text || trim(*text).empty(); }

// Full Unicode upper-casing of the first character, which may give several characters.
std::string upper_first(std::string_view word) {
  auto chars = utf8_decode(word);
  if (chars.empty()) return {};
  std::string first;
  utf8_append(first, chars[0]);
  // The root locale keeps the result independent of the user's language; under Turkish rules "i"
  // would become a dotted capital.
  icu::UnicodeString upper = icu::UnicodeString::fromUTF8(first);
  upper.toUpper(icu::Locale::getRoot());
  std::string out;
  upper.toUTF8String(out);
  out.append(word.substr(first.size()));
  return out;
}

}  // namespace

bool limit_order(const Limit& a, const Limit& b) { return rank(a.key) < rank(b.key); }

void sort_limits(std::vector<Limit>& limits) { std::stable_sort(limits.begin(), limits.end(), limit_order); }

std::string label_word(std::string_view word) {
  if (ascii_iequals(word, "omelette")) return "Design";
  return upper_first(word);
}

std::string limit_label(const Limit& limit) {
  std::string base;
  if (!blank(limit.name)) {
    base = *limit.name;
  } else {
    std::string_view key = limit.key;
    std::string_view prefix;
    std::string_view rest = key;
    if (key.starts_with("five_hour")) {
      prefix = "5-hour";
      rest = key.substr(9);
    } else if (key.starts_with("seven_day")) {
      prefix = "7-day";
      rest = key.substr(9);
    }
    std::string words;
    // The underscore after the prefix yields an empty piece, which is skipped:
    // "seven_day_omelette" leaves "_omelette", so words is "Design" and the label "7-day Design".
    for (auto piece : split(rest, '_')) {
      if (piece.empty()) continue;
      if (!words.empty()) words += ' ';
      words += label_word(piece);
    }
    if (prefix.empty()) {
      base = words;
    } else if (words.empty()) {
      base = prefix;
    } else {
      base = fmt::format("{} {}", prefix, words);
    }
  }
  if (limit.note && !limit.note->empty()) return fmt::format("{} ({})", base, *limit.note);
  return base;
}

long long rounded_pct(double pct) {
  if (std::isnan(pct)) return 0;
  double r = std::round(pct);  // halves away from zero
  // A long long ends near 9.22e18 and converting a larger double is undefined, so such values are
  // clamped first.
  if (r >= 9.2e18) return std::numeric_limits<long long>::max();
  if (r <= -9.2e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(r);
}

std::string limit_text(const Limit& limit, double now) {
  if (!limit.pct) return "\u2014";
  long long pct = rounded_pct(*limit.pct);
  if (!limit.resets_at) return fmt::format("{}%", pct);
  double left = *limit.resets_at - now;
  std::string reset;
  // Written as a negation so that a NaN also reads "now"; exactly 60000 ms left is "now" too,
  // while 60001 is "1m".
  if (!(left > 60000.0)) {
    reset = "now";
  } else {
    // Rounds down: 7530000 ms left is 125.5 minutes, so m is 125 and the text "2h 5m".
    double minutes = std::floor(left / 60000.0);
    long long m = minutes >= 9.2e18 ? std::numeric_limits<long long>::max() : static_cast<long long>(minutes);
    if (m < 60) {
      reset = fmt::format("{}m", m);
    } else if (m < 1440) {
      reset = m % 60 == 0 ? fmt::format("{}h", m / 60) : fmt::format("{}h {}m", m / 60, m % 60);
    } else {
      // 1500 minutes is 25 hours: one whole day and 25 % 24 = 1, so "1d 1h".
      long long hours = (m / 60) % 24;
      reset = hours == 0 ? fmt::format("{}d", m / 1440) : fmt::format("{}d {}h", m / 1440, hours);
    }
  }
  return fmt::format("{}% | {}", pct, reset);
}

double now_ms_f64() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  if (since.count() < 0) return 0;
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since - secs);
  return static_cast<double>(secs.count()) * 1000.0 + static_cast<double>(ms.count());
}

std::vector<Limit> shown_limits(const std::vector<Limit>& limits, std::string_view display_metric) {
  std::vector<Limit> out;
  for (const auto& l : limits) {
    if (l.pct || l.key == "five_hour" || l.key == "seven_day" || l.key == display_metric) out.push_back(l);
  }
  return out;
}

}  // namespace hk::meters
