#include "core/time.h"

#include <thread>

namespace hk {

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void sleep_blocking(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

namespace {

// A signed decimal field: an optional sign and at least one digit, nothing else.
std::optional<std::int64_t> signed_field(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// Days since 1970-01-01 of a proleptic Gregorian date; any integers give a number.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

// Reads the date-times that agent transcripts and git write: "-" at bytes 4 and 7 and ":" at
// byte 13 are required, the separators at bytes 10 and 16 are not checked, a missing zone
// means UTC, and the offset may be written "+05", "+0530" or "+05:30".
std::optional<std::int64_t> parse_rfc3339(std::string_view s) {
  if (s.size() < 19 || s[4] != '-' || s[7] != '-' || s[13] != ':') return std::nullopt;
  auto year = signed_field(s.substr(0, 4));
  auto month = signed_field(s.substr(5, 2));
  auto day = signed_field(s.substr(8, 2));
  auto hour = signed_field(s.substr(11, 2));
  auto minute = signed_field(s.substr(14, 2));
  auto second = signed_field(s.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::size_t i = 19;
  std::int64_t millis = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int scale = 100;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (scale > 0) millis += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
  }
  std::int64_t offset_min = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    std::string_view rest = s.substr(i + 1);
    if (rest.size() < 2) return std::nullopt;
    auto oh = signed_field(rest.substr(0, 2));
    if (!oh) return std::nullopt;
    std::optional<std::int64_t> om;
    if (rest.size() >= 5) om = signed_field(rest.substr(3, 2));
    else if (rest.size() == 4) om = signed_field(rest.substr(2, 2));
    offset_min = *oh * 60 + om.value_or(0);
    if (s[i] == '-') offset_min = -offset_min;
  }
  const std::int64_t days = days_from_civil(*year, *month, *day);
  const std::int64_t secs = days * 86400 + *hour * 3600 + *minute * 60 + *second;
  return secs * 1000 + millis - offset_min * 60000;
}

}  // namespace hk
