// tracker_requests.h: one account's request context, and requests sent with it.
//
// tracker_client gives a caller the account, the user name and the token; the token comes
// from the store's token cache, else once from the keyring (tracker_keyring.h, then cached).
// Requests go through the shared HTTP client (tracker_http.h) with Basic credentials and
// "Accept: application/json"; every failure is sorted into a TrackerError (tracker_errors.h).
// The store's lock is never held across a request or a keyring call; all calls here block
// and run on the blocking pool.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "trackers/tracker_errors.h"
#include "trackers/tracker_http.h"
#include "trackers/tracker_keyring.h"
#include "trackers/tracker_records.h"

namespace hk::trackers {

struct TrackerClient {
  Account account;
  std::string user;  // the user name sent with the token (the provider's request_user)
  std::string token;
};

struct TrackerAnswer {
  std::string content_type;
  std::string body;
};

/// The account's context, or "This tracker is not connected. Connect it in Settings ›
/// Trackers", a keyring failure sentence, or the no-token sentence.
[[nodiscard]] std::expected<TrackerClient, std::string> tracker_client(const std::string& account_id);

/// A request to url with the client's Basic credentials and "Accept: application/json".
OutgoingRequest authed(OutgoingRequest request, const TrackerClient& client);
/// The same with explicit credentials (connecting, before an account exists).
OutgoingRequest authed(OutgoingRequest request, const std::string& user, const std::string& token);
/// Sends the request; a transport failure or a status outside 200–299 is a TrackerError.
[[nodiscard]] std::expected<TrackerAnswer, TrackerError> send_request(const OutgoingRequest& request);
/// Sorts what send_tracker_http gave for the request into an answer or a TrackerError.
[[nodiscard]] std::expected<TrackerAnswer, TrackerError> tracker_answer(const OutgoingRequest& request,
                                                                        std::expected<IncomingAnswer, HttpFailure> answer);
/// send_request, then the body as JSON (empty or blank is null).
[[nodiscard]] std::expected<Json, TrackerError> send_json(const OutgoingRequest& request);
/// send_json for answers that carry rich text (a Jira issue with its description and
/// comments): what nests deeper than the JSON readers go is kept as null (parse_json_pruned),
/// and the converters turn the rest into Markdown.
[[nodiscard]] std::expected<Json, TrackerError> send_document_json(const OutgoingRequest& request);

}  // namespace hk::trackers
