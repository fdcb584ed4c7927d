// tracker_errors.h: how a failed tracker request is sorted and told to the user.
//
// Every failure of a request is one TrackerError: a refused token, a refusal of the action,
// a missing resource, another status, or a transport failure already in words. The tracker's
// own explanation in an error body is kept (cut to 200 characters) and quoted in the
// sentence; a refused token reads kTokenExpiredText, which Settings also shows on the account.
// All pure but request_error_text, which records a refused token in the store.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "trackers/tracker_records.h"

namespace hk::trackers {

/// The error an account shows after its token was refused.
inline constexpr const char* kTokenExpiredText = "Token expired or revoked, reconnect in Settings";

struct TrackerError {
  enum class Kind { Unauthorized, Forbidden, NotFound, Status, Other };
  Kind kind = Kind::Other;
  std::string detail;  // Forbidden, NotFound, Status: the tracker's text; Other: the sentence
  std::uint16_t code = 0;

  static TrackerError other(std::string text) { return {Kind::Other, std::move(text), 0}; }
};

/// The host of an address, for messages: what follows "://" up to the first "/", "?" or "#".
std::string url_host(std::string_view address);
/// The tracker's own one-line explanation in an error body, or empty.
std::string tracker_error_text(std::string_view body);
/// The user's sentence for a failed request; kind_name is "Jira" or "Azure DevOps".
std::string http_error_text(const TrackerError& error, std::string_view kind_name);
/// Records a refused token (mark_token_expired) and gives http_error_text for the account.
std::string request_error_text(const Account& account, const TrackerError& error);

}  // namespace hk::trackers
