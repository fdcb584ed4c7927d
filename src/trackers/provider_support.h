// provider_support.h: small pieces both tracker providers build their requests from.
//
// A GET of JSON with the account's credentials, a string member with a fallback, and the
// checks of a typed site name. Kept apart so that each provider's file holds only what is its
// own. Blocking where a request is sent.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"
#include "trackers/tracker_requests.h"

namespace hk::trackers {

/// GETs the address with these credentials and "Accept: application/json"; the answer's JSON.
[[nodiscard]] std::expected<Json, TrackerError> get_json(std::string url, const std::string& user,
                                                         const std::string& token);
/// The same with the client's credentials.
[[nodiscard]] std::expected<Json, TrackerError> get_json(const TrackerClient& client, std::string url);
/// POSTs (or PATCHes) a JSON body of this content type with the client's credentials.
[[nodiscard]] std::expected<Json, TrackerError> send_json_body(const TrackerClient& client, std::string method,
                                                               std::string url, std::string content_type,
                                                               const Json& body);
/// The string member of an object, else the fallback (also when empty, with non_empty).
std::string string_or(const Json& object, std::string_view key, std::string fallback, bool non_empty = false);
/// The text without the slashes at its end.
std::string without_trailing_slashes(std::string_view text);
/// True when the text is not empty and holds only ASCII letters, digits and "-" (and, when
/// asked, "." and "_").
bool site_name_chars(std::string_view text, bool dots_and_underscores);

}  // namespace hk::trackers
