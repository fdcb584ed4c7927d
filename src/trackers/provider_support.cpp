/*
 * Builds requests with an account's credentials, sends them and passes on the JSON or error from
 * send_json unchanged. Both get_json forms share one path, while send_json_body sets its own
 * method, content type and compact body. The other helpers only read, trim or check strings.
 */
#include "trackers/provider_support.h"

#include <algorithm>

namespace hk::trackers {

std::expected<Json, TrackerError> get_json(std::string url, const std::string& user, const std::string& token) {
  OutgoingRequest request;
  request.url = std::move(url);
  return send_json(authed(std::move(request), user, token));
}

std::expected<Json, TrackerError> get_json(const TrackerClient& client, std::string url) {
  return get_json(std::move(url), client.user, client.token);
}

std::expected<Json, TrackerError> send_json_body(const TrackerClient& client, std::string method, std::string url,
                                                 std::string content_type, const Json& body) {
  OutgoingRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  // The request is moved into authed and assigned back, so it must not be used in between; the
  // content type then joins the headers that came back.
  request = authed(std::move(request), client);
  request.headers.emplace_back("Content-Type", std::move(content_type));
  request.body = to_compact(body);
  return send_json(request);
}

std::string string_or(const Json& object, std::string_view key, std::string fallback, bool non_empty) {
  // A non-object, a missing member and a value of another type, such as 7 or null, all lead to the
  // fallback.
  const Json* v = object.is_object() ? find_member(object, key) : nullptr;
  if (!v || !v->is_string()) return fallback;
  if (non_empty && v->get_ref<const std::string&>().empty()) return fallback;
  return v->get<std::string>();
}

std::string without_trailing_slashes(std::string_view text) {
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

bool site_name_chars(std::string_view text, bool dots_and_underscores) {
  auto allowed = [&](char c) {
    // The spelled-out ranges do not depend on the locale, so an accented letter fails.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-') return true;
    return dots_and_underscores && (c == '.' || c == '_');
  };
  return !text.empty() && std::all_of(text.begin(), text.end(), allowed);
}

}  // namespace hk::trackers
