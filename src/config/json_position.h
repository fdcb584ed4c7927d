// json_position.h: finding a value of a parsed JSON text in the text itself.
//
// The JSON tree keeps no positions, but it keeps every member in document order (repeated
// keys included), so a path of member and element indexes names exactly one value of the
// text. json_position walks the text along that path, so an error found after parsing can
// still say at which line and column the bad value stands.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace hk {

/// The 1-based line and column of the value at the path: its last character for a scalar,
/// its opening bracket for an object or array; with at_key, the end of the member's key.
/// The text must be valid JSON that holds the path.
std::pair<std::size_t, std::size_t> json_position(std::string_view text, const JsonPath& path, bool at_key);

}  // namespace hk
