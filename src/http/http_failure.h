// http_failure.h: how a request that got no whole answer is told to the user, and the time
// limits the application's own small requests share.
//
// Every caller of the shared client (the trackers, the update check and download, the usage
// record) words a transport failure here, naming the server the way its user knows it (a
// host such as "acme.atlassian.net", or "the update server"). The client's own description
// of the failure is quoted last where the sentence carries one; a time-out and a connection
// that could not be made are told without it, since the description adds nothing a user can
// act on. Callers with a sentence of their own for one kind (a tracker's refused redirect, a
// download larger than signed) check that kind first and hand the rest here.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "http/http_client.h"

namespace hk {

/// The limits of a short request to one of the application's own services (the update
/// manifest, the usage record, the public numbers): 20 s in all, 10 s to connect.
inline constexpr HttpTimeLimits kServiceHttpLimits{std::chrono::seconds(20), std::chrono::seconds(10)};

/// How much of the failure a sentence tells.
enum class HttpWording {
  ByKind,       // "{} did not answer in time", "Could not reach {}. Check the network",
                // "The answer from {} was cut off: {}", else "Could not reach {}: {}"
  Unreachable,  // "Could not reach {}: {}" whatever the kind
  Clause,       // "could not reach {}: {}" whatever the kind, to go inside a log line
};

/// The sentence for a failed request to server; never fails.
std::string http_failure_sentence(std::string_view server, const HttpFailure& failure,
                                  HttpWording wording = HttpWording::ByKind);
/// "Could not reach {server}: {text}", for a failure that is told the same way as a
/// transport failure (a status the caller cannot use).
std::string unreachable_sentence(std::string_view server, std::string_view text);

}  // namespace hk
