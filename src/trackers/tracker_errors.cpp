/*
 * Turns a failed tracker request into the sentence the user reads. tracker_error_text takes the
 * tracker's explanation out of an error body, that text travels in TrackerError::detail, and
 * http_error_text picks the sentence from the error's kind and detail. request_error_text does the
 * same for an account and also has a refused token recorded.
 */
#include "trackers/tracker_errors.h"

#include <fmt/format.h>

#include "core/json.h"
#include "core/text.h"
#include "trackers/store_changes.h"
#include "trackers/tracker_provider.h"

namespace hk::trackers {
namespace {

const Json* string_member(const Json& object, std::string_view key) {
  const Json* v = object.is_object() ? find_member(object, key) : nullptr;
  return v && v->is_string() ? v : nullptr;
}

}  // namespace

// A text without a scheme is read from its start. For https, "://" is found at 5 and the host
// begins at 8; a port stays part of it.
std::string url_host(std::string_view address) {
  auto scheme = address.find("://");
  std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

std::string tracker_error_text(std::string_view body) {
  auto parsed = parse_json(body);
  // A body that is not a JSON object, such as an HTML page, gives an empty text, which makes
  // http_error_text fall back to its own wording.
  if (!parsed || !parsed->is_object()) return "";
  // Jira's refusals of a field (a 400 on a bad value) leave "errorMessages" empty and give the
  // reason under "errors", so each place is read in turn until one gives something.
  std::string text;
  const Json* messages = find_member(*parsed, "errorMessages");
  const Json* errors = find_member(*parsed, "errors");
  if (messages && messages->is_array()) {
    for (const Json& m : *messages) {
      if (m.is_string() && !trim(m.get_ref<const std::string&>()).empty()) {
        text = m.get<std::string>();
        break;
      }
    }
  }
  if (trim(text).empty() && errors && errors->is_object()) {
    for (const auto& [key, value] : errors->items()) {
      if (value.is_string()) {
        text = value.get<std::string>();
        break;
      }
    }
  }
  if (trim(text).empty()) {
    if (const Json* message = string_member(*parsed, "message")) text = message->get<std::string>();
  }
  // Trimming comes before the cut, so leading blanks do not use up the 200 characters.
  return truncate_chars(trim(text), 200);
}

std::string http_error_text(const TrackerError& error, std::string_view kind_name) {
  switch (error.kind) {
    case TrackerError::Kind::Unauthorized:
      return kTokenExpiredText;
    case TrackerError::Kind::Forbidden:
      if (!error.detail.empty()) return fmt::format("{} refused this: {}", kind_name, error.detail);
      return fmt::format("{} refused this. Check the token's scopes and your permissions", kind_name);
    case TrackerError::Kind::NotFound:
      if (!error.detail.empty()) return error.detail;
      return fmt::format("Not found in {}", kind_name);
    case TrackerError::Kind::Status:
      if (!error.detail.empty()) return error.detail;
      // With no detail, a code of 500 from Jira reads "Jira answered 500".
      return fmt::format("{} answered {}", kind_name, error.code);
    case TrackerError::Kind::Other:
      break;
  }
  return error.detail;
}

std::string request_error_text(const Account& account, const TrackerError& error) {
  mark_token_expired(account.id, error);
  return http_error_text(error, tracker_display_name(account.kind));
}

}  // namespace hk::trackers
