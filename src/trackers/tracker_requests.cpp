/*
 * Builds the client for an account, sends its requests and sorts what comes back. tracker_client
 * pairs the account with its token, authed puts the credentials on a request, and send_request
 * passes the outcome to tracker_answer, which gives either the body or a TrackerError. send_json
 * and send_document_json add the parsing and differ only in the parser. Tokens are shared between
 * calls through the cache in the trackers store.
 */
#include "trackers/tracker_requests.h"

#include <fmt/format.h>

#include "core/json_pruned.h"
#include "core/text.h"
#include "http/http_failure.h"
#include "trackers/store_changes.h"
#include "trackers/tracker_provider.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {
namespace {

bool blank_bytes(std::string_view body) {
  return body.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::expected<TrackerClient, std::string> tracker_client(const std::string& account_id) {
  auto account = find_account(account_id);
  if (!account) return std::unexpected(account.error());
  std::optional<std::string> token;
  {
    // The token is copied out inside this block, so the lock is released before the keyring read
    // below, which can block.
    auto state = lock_trackers();
    auto it = state->token_cache.find(account_id);
    if (it != state->token_cache.end()) token = it->second;
  }
  if (!token) {
    // The keyring is read without the store's lock; this runs on the blocking pool already.
    auto read = read_tracker_token(account_id);
    if (!read) return std::unexpected(fmt::format("Could not read the token from {}: {}", "the keyring", read.error()));
    // An empty stored token counts as missing too.
    if (!*read || (*read)->empty()) return std::unexpected(no_token_error(account_id));
    token = std::move(**read);
    // Cached only after a good read, so after a failure or a missing token the next call asks the
    // keyring again.
    lock_trackers()->token_cache[account_id] = *token;
  }
  TrackerClient client;
  // Has to run before the next line, which moves the account away.
  client.user = provider_for(account->kind).request_user(*account);
  client.account = std::move(*account);
  client.token = std::move(*token);
  return client;
}

OutgoingRequest authed(OutgoingRequest request, const std::string& user, const std::string& token) {
  request.basic = std::pair{user, token};
  // Appended, not replaced, so a request should pass through authed only once.
  request.headers.emplace_back("Accept", "application/json");
  return request;
}

OutgoingRequest authed(OutgoingRequest request, const TrackerClient& client) {
  return authed(std::move(request), client.user, client.token);
}

std::expected<TrackerAnswer, TrackerError> send_request(const OutgoingRequest& request) {
  return tracker_answer(request, send_tracker_http(request));
}

std::expected<TrackerAnswer, TrackerError> tracker_answer(const OutgoingRequest& request,
                                                          std::expected<IncomingAnswer, HttpFailure> answer) {
  std::string host_name = url_host(request.url);
  if (!answer) {
    if (answer.error().kind == HttpFailure::Kind::Redirect) {
      return std::unexpected(TrackerError::other(fmt::format(
          "The tracker at {} sent this request on to {}. Harborkit follows a tracker's redirects only to https "
          "on its own host, so nothing from {} was taken.",
          host_name, answer.error().text, answer.error().text)));
    }
    return std::unexpected(TrackerError::other(http_failure_sentence(host_name, answer.error())));
  }
  int status = answer->status;
  // 203 lies inside the 2xx range, so it must be caught before the success test below; Azure
  // DevOps can answer a token it does not accept with a 203 sign-in page.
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
  // A success without a body, such as a 204, becomes null rather than a parse error.
  if (blank_bytes(answer->body)) return Json(nullptr);
  auto parsed = parse(answer->body);
  if (parsed) return std::move(*parsed);
  // A sign-in page in place of JSON means the credentials were not taken.
  if (answer->content_type.find("html") != std::string::npos) {
    // Reached only after parsing failed, so JSON labelled as HTML is still accepted.
    return std::unexpected(TrackerError{TrackerError::Kind::Unauthorized, "", 0});
  }
  // The code stays 0 because http_error_text shows the detail when there is one, and here there
  // is.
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

}  // namespace hk::trackers
