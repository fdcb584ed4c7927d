// claude_site.h: where the Claude web site is, and how our windows present themselves to it.
//
// The origin is one of the meters' addresses (addresses.h): a build setting, by default the
// public site, that test builds may point at a loopback server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace hk::meters {

/// The Safari user agent the usage page, the sign-in window and its pop-ups present.
inline constexpr std::string_view kSafariUserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.5 "
    "Safari/605.1.15";

/// "scheme://host[:port]" of the Claude web site in use.
std::string claude_origin();
/// The host name of the origin ("claude.ai").
std::string claude_host();
/// The origin followed by path; none when the origin is not an http(s) address.
std::optional<std::string> claude_url(std::string_view path);
/// The scheme, host and port of an address as "scheme://host[:port]"; none when it has none.
std::optional<std::string> origin_of(std::string_view url);
/// The host of an address; empty when it has none.
std::string host_of(std::string_view url);

}  // namespace hk::meters
