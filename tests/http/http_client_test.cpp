/*
 * Sends requests through send_http to servers on the loopback and checks both what comes back and
 * what the server received. The request says what to ask for, while the caller holds the policy:
 * user agent, redirect rule, time limits and the address to connect to. The tests go through
 * redirects, limits on time and size, cancelling and streaming, and a failed transfer must give
 * the right HttpFailure kind. Cancelling all requests is shared state that stays in force until
 * reopen_http_requests is called, so the test that uses it reopens them before it ends.
 */
#include "http/http_client.h"

#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "support/deadline.h"
#include "support/raw_http_server.h"
#include "support/tracker_emulator.h"
#include "support/waiting.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
using testing::EmulatedAnswer;
using testing::RawHttpServer;
using testing::TrackerEmulator;

// A caller of the loopback server: every https address goes to it as plain http.
HttpCaller loopback(const TrackerEmulator& server, std::string agent = "", Redirects redirects = Redirects::None) {
  // Only the connection is redirected. The request keeps the host of its own address, so the Host
  // header can be checked, and several host names can be served by one emulator.
  HttpCaller caller;
  caller.user_agent = std::move(agent);
  caller.redirects = redirects;
  caller.connect_to = server.address();
  return caller;
}

// Everything except the address stays at its default; tests change the method, body, cap or sink
// on the result.
OutgoingRequest get(std::string url) {
  OutgoingRequest request;
  request.url = std::move(url);
  return request;
}

TEST(HttpClient, EachCallerSendsItsOwnUserAgentAndTheBodyComesBack) {
  TrackerEmulator server;
  server.on("POST", "/post", {201, R"({"ok":true})", "application/json; charset=utf-8"});
  OutgoingRequest request = get("https://stats.test/post");
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = R"({"launch":true})";
  auto answer = send_http(request, loopback(server, "HarborkitZuzo/0.9.5"));
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 201);
  EXPECT_EQ(answer->body, R"({"ok":true})");
  EXPECT_EQ(answer->content_type, "application/json; charset=utf-8");
  // The same request goes out again with another caller, so a difference in the user agent can
  // only come from the caller.
  ASSERT_TRUE(send_http(request, loopback(server)));
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].header("user-agent"), "HarborkitZuzo/0.9.5");
  EXPECT_EQ(sent[0].header("host"), "stats.test");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].body, R"({"launch":true})");
  EXPECT_EQ(sent[1].header("user-agent"), "");  // a caller without one sends none
}

TEST(HttpClient, EachCallerFollowsRedirectsByItsOwnRule) {
  TrackerEmulator server;
  // The target has another host and plain http, so this one redirect serves both the check on
  // credentials and the refusal by the rule that accepts https only. Both host names reach the
  // same emulator, which is why the second request can be seen.
  server.on("GET", "/old", {302, "moved", "text/plain", 0ms, {{"Location", "http://other.test/new"}}});
  server.on("GET", "/new", {200, "here"});
  OutgoingRequest request = get("https://site.test/old");
  request.basic = std::pair<std::string, std::string>{"dana", "secret"};
  struct Case {
    const char* name;
    Redirects redirects;
    int status;
    std::string body;
    std::size_t requests;
  };
  const Case cases[] = {
      {"none: the redirect is the answer", Redirects::None, 302, "moved", 1},
      {"follow", Redirects::Follow, 200, "here", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The emulator keeps adding to its list, so it is emptied for each row to make the counts and
    // indexes start at this row's first request.
    server.clear_requests();
    auto answer = send_http(request, loopback(server, "", c.redirects));
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->body, c.body);
    auto sent = server.requests();
    ASSERT_EQ(sent.size(), c.requests);
    EXPECT_EQ(sent[0].header("authorization"), testing::basic_auth("dana", "secret"));
    // Credentials never follow a redirect to another host.
    if (c.requests == 2) {
      EXPECT_EQ(sent[1].header("host"), "other.test");
      EXPECT_EQ(sent[1].header("authorization"), "");
    }
  }
  // A caller that follows to https only refuses a redirect to http, before any other request.
  server.clear_requests();
  auto refused = send_http(request, loopback(server, "", Redirects::FollowToHttps));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpFailure::Kind::Send);
  // The one request is the one for /old, so the refusal came before anything was sent to
  // other.test.
  EXPECT_EQ(server.requests().size(), 1u);
}

// A caller that keeps to its host follows https on the same host and port (relative
// addresses too, and a 303 after a POST as a GET); anything else ends the request at once with
// the scheme and host it led to.
TEST(HttpClient, ASameHostCallerFollowsOnlyToHttpsOnTheHostItAsked) {
  TrackerEmulator server;
  server.on("GET", "/new", {200, "here"});
  struct Case {
    const char* location;
    const char* refused;  // empty: followed
  };
  const Case cases[] = {
      {"https://site.test/new", ""},
      {"/new", ""},
      {"https://SITE.test:443/new", ""},
      {"http://site.test/new", "http://site.test"},
      {"https://other.test/new", "https://other.test"},
      {"https://site.test:8443/new", "https://site.test:8443"},
      {"http://other.test:8080/new", "http://other.test:8080"},
  };
  OutgoingRequest request = get("https://site.test/old");
  request.basic = std::pair<std::string, std::string>{"dana", "secret"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    // The path is answered anew for each row, so the request stays the same and only the Location
    // differs.
    server.on("GET", "/old", {302, "moved", "text/plain", 0ms, {{"Location", c.location}}});
    server.clear_requests();
    auto answer = send_http(request, loopback(server, "", Redirects::SameHostHttps));
    auto sent = server.requests();
    if (std::string(c.refused).empty()) {
      ASSERT_TRUE(answer) << answer.error().text;
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, "here");
      ASSERT_EQ(sent.size(), 2u);
      // The same host however the address spells it: any case, its default port written out.
      std::string host = sent[1].header("host");
      // The Host header may repeat the spelling of the Location, such as "SITE.test:443". Cutting
      // at the colon and lowering the case leaves the bare name; with no colon, find gives npos
      // and substr keeps the whole text.
      host = host.substr(0, host.find(':'));
      // std::tolower is undefined for negative values, which a plain char can hold, hence the cast
      // to unsigned char.
      for (char& ch : host) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_EQ(host, "site.test");
      // Unlike a redirect to another host, this one stays on the host the credentials were given
      // for, so they are sent again.
      EXPECT_EQ(sent[1].header("authorization"), testing::basic_auth("dana", "secret"));
      continue;
    }
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpFailure::Kind::Redirect);
    EXPECT_EQ(answer.error().text, c.refused);
    // One request means the redirect was judged from its Location alone, without contacting the
    // target.
    EXPECT_EQ(sent.size(), 1u);
  }
  // A 303 tells the client to fetch the result with GET, so the second request must carry neither
  // the POST method nor the form body.
  server.on("POST", "/form", {303, "", "text/plain", 0ms, {{"Location", "/new"}}});
  OutgoingRequest post = get("https://site.test/form");
  post.method = "POST";
  post.body = "a=1";
  server.clear_requests();
  auto seen = send_http(post, loopback(server, "", Redirects::SameHostHttps));
  ASSERT_TRUE(seen) << seen.error().text;
  EXPECT_EQ(seen->body, "here");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].method, "GET");
  EXPECT_EQ(server.requests()[1].body, "");
}

TEST(HttpClient, TimeLimitsAreTheCallers) {
  TrackerEmulator server;
  server.on("GET", "/slow", {200, "late", "text/plain", 700ms});
  HttpCaller caller = loopback(server);
  // The server holds its answer for 700 ms against limits of 200 ms, so the call has to end with a
  // Timeout instead of the late body. The one second allowed below leaves room for a slow machine.
  caller.limits = {200ms, 200ms};
  auto started = std::chrono::steady_clock::now();
  auto answer = send_http(get("https://slow.test/slow"), caller);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, HttpFailure::Kind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
}

// Two caps are at work and they fail differently. A cap set on the request (100,000 bytes against
// a body of 300,000) gives TooLarge, while a request without one runs into the general limit
// kMaxAnswerBytes and gives CutOff.
TEST(HttpClient, BodiesAreCappedWhileTheyStreamIn) {
  TrackerEmulator server;
  server.on("GET", "/big", {200, std::string(300'000, 'x')});
  server.on("GET", "/huge", {200, std::string(kMaxAnswerBytes + 1024, ' ')});
  OutgoingRequest request = get("https://site.test/big");
  request.max_body = 100'000;
  auto capped = send_http(request, loopback(server));
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, HttpFailure::Kind::TooLarge);
  EXPECT_EQ(capped.error().text, "the answer is larger than 100000 bytes");
  auto cut = send_http(get("https://site.test/huge"), loopback(server));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, HttpFailure::Kind::CutOff);
  EXPECT_EQ(cut.error().text, "the answer is larger than 32 MiB");
}

// The cap is the largest body taken: a body of exactly the cap comes whole, one byte more is
// refused, whether the server announces the length or lets the body end with the connection.
TEST(HttpClient, ABodyOfExactlyTheCapIsTakenAndOneByteMoreIsRefused) {
  constexpr std::size_t kCap = 70'000;
  RawHttpServer server;
  HttpCaller caller;
  caller.connect_to = server.address();
  // The rows combine three choices: a size of 70,000 or 70,001 bytes, a length that is announced
  // or left out, and a body that is streamed to a sink or kept. Without an announced length the
  // cap can only be noticed by counting what arrives.
  struct Case {
    const char* name;
    std::size_t size;
    bool length;
    bool streamed;
  };
  const Case cases[] = {
      {"streamed, exactly the cap, announced", kCap, true, true},
      {"streamed, exactly the cap, to the close", kCap, false, true},
      {"streamed, one byte over, announced", kCap + 1, true, true},
      {"streamed, one byte over, to the close", kCap + 1, false, true},
      {"kept, exactly the cap, announced", kCap, true, false},
      {"kept, exactly the cap, to the close", kCap, false, false},
      {"kept, one byte over, announced", kCap + 1, true, false},
      {"kept, one byte over, to the close", kCap + 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string body(c.size, 'b');
    // The last byte differs from the rest, so a body with the right length but a wrong ending does
    // not pass.
    body.back() = 'e';
    server.answer_with(testing::raw_answer(body, c.length));
    std::string got;
    OutgoingRequest request = get("https://downloads.test/build");
    request.max_body = kCap;
    // The chunk is a view of bytes owned elsewhere, so it is copied into got while the callback
    // runs.
    if (c.streamed) request.on_chunk = [&](std::string_view chunk, std::optional<std::uint64_t>) { got.append(chunk); };
    auto answer = send_http(request, caller);
    if (c.size > kCap) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().kind, HttpFailure::Kind::TooLarge);
      EXPECT_EQ(answer.error().text, "the answer is larger than 70000 bytes");
      continue;
    }
    ASSERT_TRUE(answer) << answer.error().text;
    EXPECT_EQ(answer->status, 200);
    if (c.streamed) {
      EXPECT_EQ(answer->streamed, kCap);
      // The comparison is wrapped in EXPECT_TRUE so that a failure does not print two bodies of
      // 70,000 bytes.
      EXPECT_TRUE(got == body);
    } else {
      EXPECT_TRUE(answer->body == body);
    }
  }
}

// A request to a server that takes it and never answers ends as soon as it is cancelled, by
// its own token, by the stop of the service loop it was made from, or by the quit's cancel,
// instead of waiting for its limit (two minutes here).
TEST(HttpClient, AStalledRequestEndsPromptlyWhenCancelled) {
  testing::Deadline deadline("a cancelled request");
  RawHttpServer server;  // answers nothing
  HttpCaller caller;
  caller.connect_to = server.address();
  caller.limits = {std::chrono::minutes(2), std::chrono::minutes(2)};
  using Result = std::expected<IncomingAnswer, HttpFailure>;
  struct Case {
    const char* name;
    // Sends the request (the stop token is the request's own) and answers how to cancel it.
    std::function<std::function<void()>(std::stop_source&, std::promise<Result>&)> send;
  };
  // The second and third case pass an empty token, so nothing but the way of cancelling under test
  // can end their requests.
  auto plain = [&](std::stop_token stop, std::promise<Result>& result) {
    OutgoingRequest request = get("https://tracker.test/stalls");
    request.stop = std::move(stop);
    result.set_value(send_http(request, caller));
  };
  // The send functions return while their request is still running, so the threads and the service
  // loop are kept out here, where the loop below can join and release them.
  std::vector<std::thread> senders;
  std::shared_ptr<ServiceLoop> service;
  const Case cases[] = {
      {"its own stop token",
       [&](std::stop_source& own, std::promise<Result>& result) {
         // The lambda refers to the token source and promise of the current round, which is why
         // the thread must be joined before that round ends.
         senders.emplace_back([&, token = own.get_token()] { plain(token, result); });
         return std::function<void()>([&own] { own.request_stop(); });
       }},
      {"the stop of its service loop",
       [&](std::stop_source&, std::promise<Result>& result) {
         // The request is made on the loop's own thread and is given no token, so send_http has to
         // notice the loop's stop by itself.
         auto started = ServiceLoop::start("http-test", [&](ServiceLoop&) { plain({}, result); });
         EXPECT_TRUE(started);
         service = *started;
         return std::function<void()>([&] { service->stop(); });
       }},
      {"the quit's cancel of every request",
       [&](std::stop_source&, std::promise<Result>& result) {
         senders.emplace_back([&] { plain({}, result); });
         return std::function<void()>([] { cancel_http_requests(); });
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int before = server.requests();
    std::stop_source own;
    std::promise<Result> result;
    auto future = result.get_future();
    auto cancel = c.send(own, result);
    // Cancelling waits until the server has counted the request. Otherwise the cancel could come
    // before the transfer began and would not test a stalled one.
    ASSERT_TRUE(testing::eventually([&] { return server.requests() == before + 1; }));
    // A wait of zero only looks at the state: the request must still be pending, or the cancel
    // would prove nothing.
    EXPECT_EQ(future.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    auto asked = std::chrono::steady_clock::now();
    cancel();
    // The transfer looks at its stops about once a second while nothing arrives.
    ASSERT_EQ(future.wait_for(20s), std::future_status::ready) << "the request waited for its limit";
    auto took = std::chrono::steady_clock::now() - asked;
    Result answer = future.get();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind, HttpFailure::Kind::Cancelled);
    EXPECT_EQ(answer.error().text, "the request was cancelled");
    EXPECT_LT(took, 20s);
    for (auto& sender : senders) sender.join();
    senders.clear();
    service.reset();
  }
  // Once the quit cancelled the requests, a new one ends at once without going out.
  int before = server.requests();
  auto refused = send_http(get("https://tracker.test/later"), caller);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpFailure::Kind::Cancelled);
  EXPECT_EQ(server.requests(), before);
  // The refusal outlives the requests it cancelled. Without this call the next request, and those
  // of later tests in the same process, would end as cancelled too.
  reopen_http_requests();
  server.answer_with(testing::raw_answer("fine", true));
  auto again = send_http(get("https://tracker.test/later"), caller);
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_EQ(again->body, "fine");
}

TEST(HttpClient, ASuccessStreamsToTheSinkAndAFailureKeepsItsBody) {
  TrackerEmulator server;
  std::string build(3'000'000, '\0');
  // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, NUL included;
  // at i = 37 the product 259 wraps to 3. A sink that treats the bytes as text would damage it.
  for (std::size_t i = 0; i < build.size(); ++i) build[i] = static_cast<char>(i * 7);
  server.on("GET", "/build", {200, build, "application/octet-stream"});
  server.on("GET", "/gone", {404, "no such build", "text/plain"});
  std::string got;
  std::vector<std::optional<std::uint64_t>> totals;
  OutgoingRequest request = get("https://downloads.test/build");
  // This is above the 3,000,000 bytes of the build, so the first download fits.
  request.max_body = 5'000'000;
  request.on_chunk = [&](std::string_view chunk, std::optional<std::uint64_t> total) {
    got.append(chunk);
    totals.push_back(total);
  };
  auto answer = send_http(request, loopback(server));
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->status, 200);
  // With a sink, a successful body goes there and is not kept in the answer as well; streamed then
  // tells how much was delivered.
  EXPECT_TRUE(answer->body.empty());
  EXPECT_EQ(answer->streamed, build.size());
  EXPECT_EQ(answer->announced, build.size());
  EXPECT_TRUE(got == build);
  // More than one call shows the body came in pieces, and each piece was given the same announced
  // total.
  ASSERT_GT(totals.size(), 1u);
  for (const auto& total : totals) EXPECT_EQ(total, build.size());
  EXPECT_EQ(server.requests().at(0).header("accept-encoding"), "");  // the bytes come as they are

  // A declared length past the cap is refused before the body; a failure's body is kept.
  got.clear();
  // The cap is now below the announced 3,000,000 bytes. The sink must stay empty, so a receiver
  // has no partial file to clean up.
  request.max_body = 1'000'000;
  auto refused = send_http(request, loopback(server));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpFailure::Kind::TooLarge);
  EXPECT_TRUE(got.empty());
  request.url = "https://downloads.test/gone";
  // The sink is still set, but a 404 is an answer and not a failed transfer: its text goes to the
  // body, and none of it reaches the sink as if it were part of the build.
  auto missing = send_http(request, loopback(server));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "no such build");
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace hk
