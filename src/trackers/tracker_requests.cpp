#include "trackers/tracker_requests.h"

#include <fmt/format.h>

#include "core/json_pruned.h"
#include "core/text.h"
#include "platform/host.h"
#include "trackers/store_changes.h"
#include "trackers/tracker_provider.h"
#include "trackers/trackers_store.h"

namespace hk {
namespace {

const Json* string_member(const Json& object, std::string_view key) {
  const Json* v = object.is_object() ? find_member(object, key) : nullptr;
  return v && v->is_string() ? v : nullptr;
}

bool blank_bytes(std::string_view body) {
  return body.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string no_token_error(const std::string& account_id) {
  auto colon = account_id.find(':');
  std::string name = colon == std::string::npos ? account_id : account_id.substr(colon + 1);
  return fmt::format("No token in {} for {}. Reconnect in Settings \u203a Trackers", "the keyring", name);
}

std::expected<std::optional<std::string>, std::string> read_tracker_token(const std::string& account_id) {
  auto found = host().secret_get(kTrackerTokenService, account_id);
  if (!found) return std::unexpected(found.error());
  if (*found && !is_valid_utf8(**found)) return std::optional<std::string>();
  return *found;
}

std::expected<void, std::string> tracker_connect_blocking(const std::string& account_id, const std::string& token) {
  return host().secret_set(kTrackerTokenService, account_id, token);
}

std::expected<void, std::string> tracker_disconnect_blocking(const std::string& account_id) {
  return host().secret_delete(kTrackerTokenService, account_id);
}

std::expected<TrackerClient, std::string> tracker_client(const std::string& account_id) {
  auto account = find_account(account_id);
  if (!account) return std::unexpected(account.error());
  std::optional<std::string> token;
  {
    auto state = lock_trackers();
    auto it = state->token_cache.find(account_id);
    if (it != state->token_cache.end()) token = it->second;
  }
  if (!token) {
    // The keyring is read without the store's lock; this runs on the blocking pool already.
    auto read = read_tracker_token(account_id);
    if (!read) return std::unexpected(fmt::format("Could not read the token from {}: {}", "the keyring", read.error()));
    if (!*read || (*read)->empty()) return std::unexpected(no_token_error(account_id));
    token = std::move(**read);
    lock_trackers()->token_cache[account_id] = *token;
  }
  TrackerClient client;
  client.user = provider_for(account->kind).request_user(*account);
  client.account = std::move(*account);
  client.token = std::move(*token);
  return client;
}

OutgoingRequest authed(OutgoingRequest request, const std::string& user, const std::string& token) {
  request.basic = std::pair{user, token};
  request.headers.emplace_back("Accept", "application/json");
  return request;
}

OutgoingRequest authed(OutgoingRequest request, const TrackerClient& client) {
  return authed(std::move(request), client.user, client.token);
}

std::string url_host(std::string_view address) {
  auto scheme = address.find("://");
  std::string_view rest = scheme == std::string_view::npos ? address : address.substr(scheme + 3);
  return std::string(rest.substr(0, rest.find_first_of("/?#")));
}

std::string tracker_error_text(std::string_view body) {
  auto parsed = parse_json(body);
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
  return truncate_chars(trim(text), 200);
}

std::expected<TrackerAnswer, TrackerError> send_request(const OutgoingRequest& request) {
  return tracker_answer(request, send_http(request));
}

std::expected<TrackerAnswer, TrackerError> tracker_answer(const OutgoingRequest& request,
                                                          std::expected<IncomingAnswer, HttpFailure> answer) {
  std::string host_name = url_host(request.url);
  if (!answer) {
    switch (answer.error().kind) {
      case HttpFailure::Kind::Timeout:
        return std::unexpected(TrackerError::other(fmt::format("{} did not answer in time", host_name)));
      case HttpFailure::Kind::Connect:
        return std::unexpected(TrackerError::other(fmt::format("Could not reach {}. Check the network", host_name)));
      case HttpFailure::Kind::CutOff:
      case HttpFailure::Kind::TooLarge:
        return std::unexpected(
            TrackerError::other(fmt::format("The answer from {} was cut off: {}", host_name, answer.error().text)));
      case HttpFailure::Kind::Redirect:
        return std::unexpected(TrackerError::other(fmt::format(
            "The tracker at {} sent this request on to {}. Harborkit follows a tracker's redirects only to https "
            "on its own host, so nothing from {} was taken.",
            host_name, answer.error().text, answer.error().text)));
      case HttpFailure::Kind::Send:
      case HttpFailure::Kind::Cancelled:
        break;
    }
    return std::unexpected(TrackerError::other(fmt::format("Could not reach {}: {}", host_name, answer.error().text)));
  }
  int status = answer->status;
  if (status == 401 || status == 203) return std::unexpected(TrackerError{TrackerError::Kind::Unauthorized, "", 0});
  if (status == 403) {
    return std::unexpected(TrackerError{TrackerError::Kind::Forbidden, tracker_error_text(answer->body), 403});
  }
  if (status == 404) {
    return std::unexpected(TrackerError{TrackerError::Kind::NotFound, tracker_error_text(answer->body), 404});
  }
  if (status >= 200 && status <= 299) return TrackerAnswer{std::move(answer->content_type), std::move(answer->body)};
  return std::unexpected(
      TrackerError{TrackerError::Kind::Status, tracker_error_text(answer->body), static_cast<std::uint16_t>(status)});
}

namespace {

std::expected<Json, TrackerError> send_json_with(const OutgoingRequest& request,
                                                 std::expected<Json, std::string> (*parse)(std::string_view)) {
  auto answer = send_request(request);
  if (!answer) return std::unexpected(answer.error());
  if (blank_bytes(answer->body)) return Json(nullptr);
  auto parsed = parse(answer->body);
  if (parsed) return std::move(*parsed);
  // A sign-in page in place of JSON means the credentials were not taken.
  if (answer->content_type.find("html") != std::string::npos) {
    return std::unexpected(TrackerError{TrackerError::Kind::Unauthorized, "", 0});
  }
  return std::unexpected(TrackerError{
      TrackerError::Kind::Status,
      fmt::format("{} sent an answer Harborkit could not read", url_host(request.url)), 0});
}

}  // namespace

std::expected<Json, TrackerError> send_json(const OutgoingRequest& request) {
  return send_json_with(request, parse_json);
}

std::expected<Json, TrackerError> send_document_json(const OutgoingRequest& request) {
  return send_json_with(request, parse_json_pruned);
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

}  // namespace hk
