/*
 * Holds the decisions the browser host makes about requests: which connection gives way, whether a
 * token, Host or Origin is accepted, what a target or header says, and how a JSON body becomes a
 * call or an event. The functions keep no state between calls, and apart from random_token they
 * work from their arguments and constants. Bodies pass through read_json_body first, which bounds
 * their nesting before parsing; read_call and read_emit then check the fields.
 */
#include "platform/browser/request_rules.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "core/text.h"
#include "platform/embedded_files.h"

namespace hk {
namespace {

// Deeper texts are refused before parsing; no command argument needs more than a few levels.
constexpr int kMaxNesting = 64;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a query value: "a+b%2F" gives "a b/", as %2F is 2 * 16 + 15 = 47. A cut-off or non-hex
// escape fails the whole value, and so does a zero byte, raw or as %00, because code that takes C
// strings would end the text there.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The deepest nesting of arrays and objects in a JSON text, strings skipped; stops counting
// once past the limit.
int nesting(std::string_view text) {
  // For [[1],{"a":"]"}] the depth goes 1, 2, 1, 2, 1, 0 and the answer is 2; the bracket inside
  // the string does not count. The text need not be valid JSON, as the parser judges that later.
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > kMaxNesting) return deepest;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

// The stage decides first, by the order of its enum values, so age never outweighs it; within one
// stage the earlier since goes first.
bool closes_first(const ConnectionStanding& a, const ConnectionStanding& b) {
  if (a.stage != b.stage) return a.stage < b.stage;
  return a.since < b.since;
}

// Leaves a quarter of the open-file limit, and at least 256, for everything else the process
// opens. A limit of 4096 reserves 1024 and leaves 3072, before the upper bound; a limit of 200
// leaves no room and gets the minimum of 16.
std::size_t connection_cap(std::uint64_t open_file_limit) {
  constexpr std::uint64_t kLeastReserve = 256, kFewest = 16;
  const std::uint64_t reserve = std::max(kLeastReserve, open_file_limit / 4);
  // Tested before subtracting, since the unsigned difference would wrap to a huge number.
  const std::uint64_t room = open_file_limit > reserve ? open_file_limit - reserve : 0;
  return static_cast<std::size_t>(std::clamp(room, kFewest, kMostConnections));
}

bool is_window_label(std::string_view label) { return label == "main" || label == "popover" || label == "launcher"; }

std::string random_token() {
  // The kernel's generator, which waits only until it has been seeded once after boot. Taken
  // from it directly, a start does not wait for OpenSSL to read its configuration and set up
  // a generator of its own for one token.
  unsigned char bytes[16];
  // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // until all 16 are filled; they become 32 hex digits.
  for (std::size_t got = 0; got < sizeof bytes;) {
    ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::abort();  // no randomness: refuse to serve unprotected
    got += static_cast<std::size_t>(n);
  }
  std::string hex;
  for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
  return hex;
}

bool same_token(std::string_view presented, std::string_view token) {
  if (token.empty() || presented.size() != token.size()) return false;
  // Every byte is looked at whatever the earlier ones were, so the time taken tells nothing
  // of how much of a guess was right; volatile keeps the compiler from ending the loop early.
  volatile unsigned char differs = 0;
  for (std::size_t i = 0; i < token.size(); ++i) {
    differs = differs | static_cast<unsigned char>(presented[i] ^ token[i]);
  }
  return differs == 0;
}

bool host_is_ours(std::string_view host, int port) {
  return host == fmt::format("127.0.0.1:{}", port) || ascii_iequals(host, fmt::format("localhost:{}", port));
}

bool origin_is_ours(std::optional<std::string_view> origin, int port) {
  // Clients other than browsers usually send no Origin, so a missing one passes; the literal
  // "null" matches neither form and fails.
  if (!origin) return true;
  return *origin == fmt::format("http://127.0.0.1:{}", port) || ascii_iequals(*origin, fmt::format("http://localhost:{}", port));
}

std::string_view target_path(std::string_view target) {
  auto cut = target.find_first_of("?#");
  return cut == std::string_view::npos ? target : target.substr(0, cut);
}

// The first pair with the name decides: "/p?a=1&a=2" gives "1" for a, and "/p?a" gives an empty
// string. Names are compared undecoded, and a value that cannot be decoded gives the same nullopt
// as a missing name.
std::optional<std::string> query_value(std::string_view target, std::string_view name) {
  auto q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  if (auto hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    auto eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    if (key == name) return percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Browser scripts cannot set headers on a WebSocket but can name sub-protocols, so the token
// travels as one entry of that comma-separated list.
std::optional<std::string> token_from_protocols(std::string_view protocols) {
  constexpr std::string_view kPrefix = "harborkit-token.";
  while (!protocols.empty()) {
    auto comma = protocols.find(',');
    std::string_view one = trim_spaces(protocols.substr(0, comma));
    if (one.starts_with(kPrefix)) return std::string(one.substr(kPrefix.size()));
    if (comma == std::string_view::npos) break;
    protocols.remove_prefix(comma + 1);
  }
  return std::nullopt;
}

bool accepts_brotli(std::string_view accept) {
  while (!accept.empty()) {
    auto comma = accept.find(',');
    std::string_view one = trim_spaces(accept.substr(0, comma));
    auto semi = one.find(';');
    std::string_view coding = trim_spaces(one.substr(0, semi));
    if (ascii_iequals(coding, "br")) {
      if (semi == std::string_view::npos) return true;
      std::string_view params = trim_spaces(one.substr(semi + 1));
      // "q=0", "q=0.0", "q=0.000" refuse the coding; any other weight accepts it.
      if (params.starts_with("q=") || params.starts_with("Q=")) {
        std::string_view weight = params.substr(2);
        // Zero needs a leading 0 followed by nothing but dots and zeros: "0.00" refuses, while
        // "0.5" fails at the 5 and accepts. The min keeps substr in range when the weight is
        // empty.
        bool zero = !weight.empty() && weight.front() == '0';
        for (char c : weight.substr(std::min<std::size_t>(1, weight.size()))) zero = zero && (c == '.' || c == '0');
        return !zero;
      }
      return true;
    }
    if (comma == std::string_view::npos) break;
    accept.remove_prefix(comma + 1);
  }
  return false;
}

std::string_view cache_control_for(std::string_view embedded_path) {
  // A file with a content hash in its name gets a new name when its content changes, so it can be
  // kept for a year; index.html, which has a fixed name, is not stored at all.
  if (embedded_path == "index.html") return "no-store";
  if (has_content_hash(embedded_path)) return "public, max-age=31536000, immutable";
  return "no-cache";
}

std::optional<std::string_view> picture_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kPictures{{
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".bmp", "image/bmp"},
      {".ico", "image/x-icon"},
      {".tiff", "image/tiff"},
  }};
  // The name is cut out first, so a dot in a folder does not count: "a.png/readme" has no ending.
  // A name such as ".png" is a hidden file without one, while "Photo.JPG" gives image/jpeg.
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  std::string_view ending = name.substr(dot);
  for (const auto& [ext, type] : kPictures) {
    if (ascii_iequals(ending, ext)) return type;
  }
  return std::nullopt;
}

std::expected<Json, std::string> read_json_body(std::string_view text) {
  if (nesting(text) > kMaxNesting) return std::unexpected("The request body is nested too deeply.");
  auto parsed = parse_json(text);
  if (!parsed) return std::unexpected("The request body is not JSON.");
  if (!parsed->is_object()) return std::unexpected("The request body is not a JSON object.");
  return std::move(*parsed);
}

std::expected<CallRequest, std::string> read_call(const Json& body) {
  if (!body.is_object()) return std::unexpected("The request body is not a JSON object.");
  auto call = read_record<CallRequest>(body);
  if (!call) return std::unexpected(fmt::format("The request is not a command call: {}.", call.error()));
  if (call->cmd.empty()) return std::unexpected("The request names no command.");
  // A null args becomes an empty object, so a dispatcher always gets an object.
  if (call->args.is_null()) call->args = Json::object();
  if (!call->args.is_object()) return std::unexpected("The command's arguments must be a JSON object.");
  return call;
}

std::expected<EmitRequest, std::string> read_emit(const Json& body) {
  if (!body.is_object()) return std::unexpected("The request body is not a JSON object.");
  auto event = read_record<EmitRequest>(body);
  if (!event) return std::unexpected(fmt::format("The request is not an event: {}.", event.error()));
  if (event->event.empty()) return std::unexpected("The event has no name.");
  return event;
}

}  // namespace hk
