// The browser host's request rules: whose requests are ours, where a token may travel, and
// how pictures and interface files are sent.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "platform/browser/request_rules.h"

namespace hk {
namespace {

TEST(BrowserRequestRules, OnlyOurOwnHostAndOrigin) {
  struct Case {
    std::string host;
    std::optional<std::string> origin;
    bool ours;
  } cases[] = {
      {"127.0.0.1:4000", std::nullopt, true},
      {"localhost:4000", "http://localhost:4000", true},
      {"LOCALHOST:4000", "http://127.0.0.1:4000", true},
      {"127.0.0.1:4000", "http://127.0.0.1:4001", false},  // another local server's page
      {"127.0.0.1:4000", "null", false},
      {"127.0.0.1:4000", "https://127.0.0.1:4000", false},
      {"evil.example:4000", std::nullopt, false},  // a rebinding name
      {"127.0.0.1", std::nullopt, false},
      {"127.0.0.1:40000", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.origin.value_or("-"));
    std::optional<std::string_view> origin;
    // The view borrows the string held in `c.origin`, which lives as long as `cases`. A missing
    // origin must stay nullopt, because an empty string would be a different input.
    if (c.origin) origin = *c.origin;
    EXPECT_EQ(host_is_ours(c.host, 4000) && origin_is_ours(origin, 4000), c.ours);
  }
}

TEST(BrowserRequestRules, TokensQueriesAndProtocols) {
  std::string token = random_token();
  EXPECT_EQ(token.size(), 32u);
  // Two draws in a row have to differ, so a fixed token or a generator restarted from one seed
  // fails here.
  EXPECT_NE(token, random_token());
  EXPECT_TRUE(same_token(token, token));
  // Only the first character is dropped, leaving 31 of 32, so a shorter text must be refused on
  // its length.
  EXPECT_FALSE(same_token(token.substr(1), token));
  // Two empty texts are equal and still must not match; otherwise a request bringing no token
  // would pass wherever none had been set.
  EXPECT_FALSE(same_token("", ""));

  // The value ends at "&" and its escapes are decoded: %2F becomes a slash and %20 a space.
  EXPECT_EQ(query_value("/asset?path=%2Fhome%2Fa%20b.png&token=t", "path"), "/home/a b.png");
  EXPECT_EQ(query_value("/asset?path=a&token=t#x", "token"), "t");
  // A cut-off escape refuses the whole value instead of passing "%2" on as text. The next row does
  // the same for %00, since a decoded NUL would end the path early in a C file call.
  EXPECT_EQ(query_value("/asset?path=%2", "path"), std::nullopt);
  EXPECT_EQ(query_value("/asset?path=a%00b", "path"), std::nullopt);
  EXPECT_EQ(query_value("/asset", "path"), std::nullopt);
  EXPECT_EQ(target_path("/channel?window=main"), "/channel");

  // The list is split at commas, and the entry starting with "harborkit-token." gives what follows
  // the dot. The plain "harborkit" entry carries no token, so alone it yields nullopt.
  EXPECT_EQ(token_from_protocols("harborkit, harborkit-token.abc"), "abc");
  EXPECT_EQ(token_from_protocols("harborkit"), std::nullopt);
}

// A weight of zero means "not acceptable" in HTTP, however many decimals it has, so "q=0.000"
// refuses just like "q=0" while "q=0.5" accepts. The coding name is compared whole and without
// regard to case: "BR" counts, "brotli" does not.
TEST(BrowserRequestRules, EncodingsAndCaching) {
  struct Case {
    std::string accept;
    bool br;
  } cases[] = {
      {"gzip, deflate, br, zstd", true}, {"br;q=0.5", true}, {"BR", true},    {"br;q=0", false},
      {"br;q=0.000", false},           {"gzip", false},     {"", false},      {"brotli", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accept);
    EXPECT_EQ(accepts_brotli(c.accept), c.br);
  }
  // The page keeps its name from build to build, so a stored copy could go on naming scripts of an
  // older build. A name with a content hash changes with its content and may be kept for 31536000
  // seconds, which is 365 days. Other files may be stored but must be checked again before use.
  EXPECT_EQ(cache_control_for("index.html"), "no-store");
  EXPECT_EQ(cache_control_for("assets/index-DBnxykyQ.js"), "public, max-age=31536000, immutable");
  EXPECT_EQ(cache_control_for("favicon.ico"), "no-cache");
}

TEST(BrowserRequestRules, PicturesOnly) {
  // The last ending decides, in either case, and needs a name before its dot: "a.png.html" and
  // ".png" are both refused, as is a dot in a folder name. SVG is left out although it is an image
  // format, since such a file can carry script.
  struct Case {
    std::string path;
    std::optional<std::string> type;
  } cases[] = {
      {"/n/a.png", "image/png"},   {"/n/a.JPG", "image/jpeg"}, {"/n/a.webp", "image/webp"}, {"/n/a.svg", std::nullopt},
      {"/n/a.html", std::nullopt}, {"/n/a.png.html", std::nullopt}, {"/n/.png", std::nullopt}, {"/n/png", std::nullopt},
      {"/n.png/a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto type = picture_type(c.path);
    EXPECT_EQ(type ? std::optional<std::string>(std::string(*type)) : std::nullopt, c.type);
  }
}
// The stage is compared first, in the order idle, arriving, serving, channel, and the time counts
// only within one stage. So an idle connection that moved at t + 1h still closes before a header
// that began at t.
TEST(BrowserRequestRules, TheConnectionIdleLongestMakesRoomAndAPageChannelLast) {
  using namespace std::chrono_literals;
  using Stage = ConnectionStage;
  const auto t = std::chrono::steady_clock::time_point{} + 1h;
  struct Case {
    const char* what;
    ConnectionStanding first, later;  // `first` is closed before `later`
  } cases[] = {
      {"the longer idle of two kept-alive ones", {Stage::idle, t}, {Stage::idle, t + 5s}},
      {"an idle one idle longer than a silent new one", {Stage::idle, t}, {Stage::idle, t + 1ms}},
      {"an idle one idle for a moment before a header that began long ago", {Stage::idle, t + 1h}, {Stage::arriving, t}},
      {"a header still coming in before a request under way", {Stage::arriving, t + 1h}, {Stage::serving, t}},
      {"the older of two headers still coming in", {Stage::arriving, t}, {Stage::arriving, t + 1s}},
      {"a request under way before a page's channel quiet for an hour", {Stage::serving, t + 1h}, {Stage::channel, t}},
      {"the older of two requests under way", {Stage::serving, t}, {Stage::serving, t + 1s}},
      {"the quieter of two page channels", {Stage::channel, t}, {Stage::channel, t + 1s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(closes_first(c.first, c.later));
    // Asking the other way round catches a rule that answers yes to both, which would not be the
    // strict order that standard sorting and minimum searches need.
    EXPECT_FALSE(closes_first(c.later, c.first));
  }
  // Two connections of one stage that moved at the same moment: neither goes first.
  EXPECT_FALSE(closes_first({Stage::idle, t}, {Stage::idle, t}));
}

// The expected cap is the limit less a reserve, where the reserve is the larger of 256 and a
// quarter of the limit, and the result stays between 16 and 2048. For 2000 the reserve is 500,
// leaving 1500; for 4096 it is 1024, and the remaining 3072 is cut to 2048. A limit of 0 is
// smaller than the reserve, so an unsigned subtraction must not wrap round to a huge cap.
TEST(BrowserRequestRules, TheConnectionCapLeavesRoomForTheApplicationsOwnFiles) {
  struct Case {
    std::uint64_t open_files;
    std::size_t cap;
  } cases[] = {
      {1024, 768},          // the usual soft limit: a reserve of 256
      {4096, 2048},         // the reserve is a quarter, and the cap is reached
      {2000, 1500},         // a quarter of the limit
      {1'048'576, 2048},    // a raised limit: no more than the most
      {std::numeric_limits<std::uint64_t>::max(), 2048},  // unlimited
      {256, 16},            // nothing left after the reserve: a few still
      {0, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.open_files);
    EXPECT_EQ(connection_cap(c.open_files), c.cap);
  }
}

}  // namespace
}  // namespace hk
