// answer_fields.h: forgiving reads of the values in a tracker's JSON answer.
//
// Trackers leave out what a ticket does not have and sometimes give a value of another kind
// than documented; every reader here treats a missing value and a value of an unexpected kind
// alike (none, or empty), so one odd field never loses the rest of a ticket. Pointers go
// through objects only (core/json.h's json_at). All pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hk::trackers {

/// The string at the pointer, or empty.
std::string text_at(const Json& value, std::string_view pointer);
/// The string at the pointer, or none.
std::optional<std::string> opt_text_at(const Json& value, std::string_view pointer);
/// The non-negative integer at the pointer, or none.
std::optional<std::uint64_t> count_at(const Json& value, std::string_view pointer);

}  // namespace hk::trackers
