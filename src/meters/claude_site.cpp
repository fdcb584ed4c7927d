/*
 * Takes addresses apart as plain text and builds the site's URLs from the origin in use, which is
 * asked for afresh on each call. origin_of is strict and refuses other schemes and user parts,
 * while host_of takes any scheme and skips a user part.
 */
#include "meters/claude_site.h"

#include "core/text.h"
#include "meters/addresses.h"

namespace hk::meters {

std::string claude_origin() { return meter_addresses().claude_origin; }

std::optional<std::string> origin_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  std::string scheme = to_lower(url.substr(0, scheme_end));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find('@') != std::string_view::npos) return std::nullopt;  // no user part on our origins
  if (rest.empty()) return std::nullopt;
  // The port stays as written, so an origin with ":443" differs from one without it.
  return scheme + "://" + to_lower(rest);
}

std::string host_of(std::string_view url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  // Must come before the cut at the first colon: "[::1]:8080" gives "::1".
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
  }
  return to_lower(rest.substr(0, rest.find(':')));
}

std::string claude_host() { return host_of(claude_origin()); }

std::optional<std::string> claude_url(std::string_view path) {
  auto origin = origin_of(claude_origin());
  if (!origin) return std::nullopt;
  // The path is appended as it is, so it has to bring its own leading slash.
  return *origin + std::string(path);
}

}  // namespace hk::meters
