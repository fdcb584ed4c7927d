// json_pruned.h: reading JSON documents that may nest deeper than any reader goes.
//
// parse_json refuses a text whose arrays and objects nest past kMaxJsonDepth, because every
// copy and writer of such a value would recurse once per level. Some outside documents are
// legitimately deep in places nobody reads (a ticket's rich text, whose converters stop at
// their own depth): parse_json_pruned reads those whole and keeps the part within the limit.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hk {

/// Like parse_json, but each array or object that opens past kMaxJsonDepth is read through
/// (in bounded memory: the reader keeps only a count of the levels it is in) and kept as null
/// in its place, so the value never nests deeper than the limit. Fails only on bad JSON, with
/// the parser's text.
[[nodiscard]] std::expected<Json, std::string> parse_json_pruned(std::string_view text);

}  // namespace hk
