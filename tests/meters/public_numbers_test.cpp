/*
 * Exercises ask_public_numbers against a real HTTP exchange on loopback, looking at both what it
 * sends and what it hands back. StatsFunction answers with one fixed reply and records the request
 * on a server thread; the tests read the record through accessors that take the same mutex, after
 * the call has returned. The outcomes form three levels: no value when there is no address, status
 * 0 when nobody answers, and otherwise the server's own status with the parsed body.
 */
#include "meters/public_numbers.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "support/loopback_server.h"

namespace hk::meters {
namespace {

// A loopback statistics function that answers with a fixed status and body and keeps what it
// was sent.
class StatsFunction {
 public:
  StatsFunction(int status, std::string body) {
    server_.routes().Post("/rest/v1/rpc/harborkit_public_stats", [this, status, body](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      sent_body_ = req.body;
      sent_key_ = req.get_header_value("apikey");
      sent_type_ = req.get_header_value("Content-Type");
      res.status = status;
      res.set_content(body, "application/json");
    });
    server_.start();
  }
  std::string url() const { return server_.url("/rest/v1/rpc/harborkit_public_stats"); }
  std::string body() {
    std::lock_guard lock(mutex_);
    return sent_body_;
  }
  std::string key() {
    std::lock_guard lock(mutex_);
    return sent_key_;
  }
  std::string type() {
    std::lock_guard lock(mutex_);
    return sent_type_;
  }

 private:
  std::mutex mutex_;  // guards what was sent; the server's threads write it
  std::string sent_body_, sent_key_, sent_type_;
  hk::testing::LoopbackServer server_;  // last: it stops before what it uses goes
};

TEST(PublicNumbers, WithoutAnEndpointNothingIsAsked) {
  // The key is filled in, so the empty address alone decides that there is no value.
  EXPECT_FALSE(ask_public_numbers(PublicStatsSettings{"", "key"}).has_value());
}

TEST(PublicNumbers, PostsTheRequestWithTheKeyAndPassesTheAnswerOn) {
  struct Case {
    int status;
    std::string body;
    Json want_body;
  };
  // The status and the body are passed on independently: a 500 still delivers its JSON, and text
  // that does not parse becomes null while the status stays 200.
  const Case cases[] = {
      {200, R"({"downloads":"1234","installs":-3})", Json::parse(R"({"downloads":"1234","installs":-3})")},
      {500, R"({"downloads":5})", Json::parse(R"({"downloads":5})")},
      {200, "not json", Json(nullptr)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    StatsFunction function(c.status, c.body);
    auto answer = ask_public_numbers(PublicStatsSettings{function.url(), "sb_publishable_test"});
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.want_body);
    EXPECT_EQ(function.body(), R"({"p_zuzo_only":false})");
    EXPECT_EQ(function.key(), "sb_publishable_test");
    EXPECT_EQ(function.type(), "application/json");
  }
}

TEST(PublicNumbers, NoAnswerIsStatusZero) {
  std::string url;
  {
    // The server stops at the end of this block, which leaves an address that was real a moment
    // ago and now has no listener.
    StatsFunction gone(200, "{}");
    url = gone.url();
  }
  auto answer = ask_public_numbers(PublicStatsSettings{url, "k"});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->status, 0);
  EXPECT_TRUE(answer->body.is_null());
}

}  // namespace
}  // namespace hk::meters
