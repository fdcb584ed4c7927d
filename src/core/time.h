// time.h: wall-clock and date helpers.
//
// Times the application records itself are milliseconds since the Unix epoch; times that
// come from git stay in seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace hk {

/// Milliseconds since the Unix epoch (negative before 1970).
std::int64_t now_ms();
/// Sleeps the calling thread; asynchronous bodies already run on the blocking pool.
void sleep_blocking(std::chrono::milliseconds duration);
/// An RFC 3339 date-time ("2025-01-02T03:04:05.678Z", "+02:00" offsets) in epoch
/// milliseconds, or nothing when the text is not one.
std::optional<std::int64_t> parse_rfc3339(std::string_view text);

}  // namespace hk
