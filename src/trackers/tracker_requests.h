// tracker_requests.h: one account's request context, its token in the keyring, and requests.
//
// tracker_client gives a caller the account, the user name and the token; the token comes
// from the store's token cache, else once from the keyring (then cached). Requests go
// through the shared HTTP client with Basic credentials and "Accept: application/json";
// every failure is sorted into a TrackerError, which http_error_text turns into the user's
// sentence. A refused token is recorded as the account's error so that Settings shows it.
// The store's lock is never held across a request or a keyring call; all calls here block
// and run on the blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "trackers/http_client.h"
#include "trackers/tracker_records.h"

namespace hk {

/// The keyring service of every tracker token; the account attribute is the account id.
inline constexpr const char* kTrackerTokenService = "com.plumwick.qz.harborkit-zuzo.trackers";
/// The error an account shows after its token was refused.
inline constexpr const char* kTokenExpiredText = "Token expired or revoked, reconnect in Settings";

struct TrackerClient {
  Account account;
  std::string user;  // the account's email for Jira, empty otherwise
  std::string token;
};

struct TrackerError {
  enum class Kind { Unauthorized, Forbidden, NotFound, Status, Other };
  Kind kind = Kind::Other;
  std::string detail;  // Forbidden, NotFound, Status: the tracker's text; Other: the sentence
  std::uint16_t code = 0;

  static TrackerError other(std::string text) { return {Kind::Other, std::move(text), 0}; }
};

struct TrackerAnswer {
  std::string content_type;
  std::string body;
};

/// The account's context, or "This tracker is not connected. Connect it in Settings ›
/// Trackers", a keyring failure sentence, or the no-token sentence.
[[nodiscard]] std::expected<TrackerClient, std::string> tracker_client(const std::string& account_id);
/// The token kept in the keyring for the account; none when there is none (or it is not
/// UTF-8); fails with the keyring's message.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> read_tracker_token(const std::string& account_id);
/// Stores the token in the keyring under the account id, replacing an earlier one.
[[nodiscard]] std::expected<void, std::string> tracker_connect_blocking(const std::string& account_id,
                                                                        const std::string& token);
/// Removes the account's token from the keyring; a missing token is not an error.
[[nodiscard]] std::expected<void, std::string> tracker_disconnect_blocking(const std::string& account_id);
/// "No token in the keyring for {site}. Reconnect in Settings › Trackers".
std::string no_token_error(const std::string& account_id);

/// A request to url with the client's Basic credentials and "Accept: application/json".
OutgoingRequest authed(OutgoingRequest request, const TrackerClient& client);
/// The same with explicit credentials (connecting, before an account exists).
OutgoingRequest authed(OutgoingRequest request, const std::string& user, const std::string& token);
/// Sends the request; a transport failure or a status outside 200–299 is a TrackerError.
[[nodiscard]] std::expected<TrackerAnswer, TrackerError> send_request(const OutgoingRequest& request);
/// Sorts what send_http gave for the request into an answer or a TrackerError.
[[nodiscard]] std::expected<TrackerAnswer, TrackerError> tracker_answer(const OutgoingRequest& request,
                                                                        std::expected<IncomingAnswer, HttpFailure> answer);
/// send_request, then the body as JSON (empty or blank is null).
[[nodiscard]] std::expected<Json, TrackerError> send_json(const OutgoingRequest& request);
/// send_json for answers that carry rich text (a Jira issue with its description and
/// comments): what nests deeper than the JSON readers go is kept as null (parse_json_pruned),
/// and the converters turn the rest into Markdown.
[[nodiscard]] std::expected<Json, TrackerError> send_document_json(const OutgoingRequest& request);

/// The host of an address, for messages: what follows "://" up to the first "/", "?" or "#".
std::string url_host(std::string_view address);
/// The tracker's own one-line explanation in an error body, or empty.
std::string tracker_error_text(std::string_view body);
/// The user's sentence for a failed request; kind_name is "Jira" or "Azure DevOps".
std::string http_error_text(const TrackerError& error, std::string_view kind_name);
/// Records a refused token (mark_token_expired) and gives http_error_text for the account.
std::string request_error_text(const Account& account, const TrackerError& error);

}  // namespace hk
