#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>

#include "core/process.h"
#include "support/app_process.h"
#include "support/temp_home.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
using hk::testing::AppProcess;
using hk::testing::TempHome;

TEST(BrowserHost, AnswersSyncAndAsyncCommandsOverHttp) {
  TempHome home;
  AppProcess app;
  EXPECT_EQ(app.invoke("canvas_shown", Json::object()), (Json{{"ok", true}, {"value", false}}));
  // An asynchronous command answered from the blocking pool.
  EXPECT_EQ(app.invoke("git_status", Json::object()),
            (Json{{"ok", false},
                  {"error", "invalid args `cwd` for command `git_status`: command git_status missing required key cwd"}}));
  EXPECT_EQ(app.invoke("Git_status", Json::object()), (Json{{"ok", false}, {"error", "Command Git_status not found"}}));
  // Only our three windows may call.
  EXPECT_EQ(app.invoke("canvas_shown", Json::object(), "claude-worker"), (Json{{"ok", false}, {"status", 403}}));
}

TEST(BrowserHost, RefusesRequestsWithoutTheTokenOrFromAnotherSite) {
  TempHome home;
  AppProcess app;
  httplib::Client client("127.0.0.1", app.port());
  std::string body = R"({"cmd":"canvas_shown","args":{},"window":"main"})";
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no token", {}, 403},
      {"wrong token", {{"X-Harborkit-Token", std::string(32, '0')}}, 403},
      {"foreign Host", {{"X-Harborkit-Token", app.token()}, {"Host", "evil.example:" + std::to_string(app.port())}}, 403},
      {"foreign Origin", {{"X-Harborkit-Token", app.token()}, {"Origin", "http://evil.example"}}, 403},
      {"own Origin",
       {{"X-Harborkit-Token", app.token()}, {"Origin", "http://127.0.0.1:" + std::to_string(app.port())}},
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = client.Post("/invoke", c.headers, body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }
  // The printed address sets the cookie that later requests carry.
  auto page = client.Get("/?token=" + app.token());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Set-Cookie").find("HttpOnly"), std::string::npos);
  EXPECT_FALSE(page->get_header_value("Content-Security-Policy").empty());
}

TEST(BrowserHost, DeliversEventsToTheWindowTheyAreFor) {
  TempHome home;
  AppProcess app;
  auto events = app.events("main", 1, 10s, [&] {
    httplib::Client client("127.0.0.1", app.port());
    httplib::Headers headers = {{"X-Harborkit-Token", app.token()}};
    client.Post("/emit", headers, R"({"window":"popover","to":"launcher","event":"canvas://focus-task","payload":1})",
                "application/json");
    client.Post("/emit", headers, R"({"window":"popover","to":"main","event":"canvas://focus-task","payload":"hk-1-2"})",
                "application/json");
  }, "canvas://focus-task");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (Json{{"event", "canvas://focus-task"}, {"payload", "hk-1-2"}}));
}

TEST(BrowserHost, ServesNoteImagesAndNothingElseFromDisk) {
  TempHome home;
  auto note = hk::testing::write_text(home.config() / "notes" / "shot.png", "PNGDATA");
  auto secret = hk::testing::write_text(home.home() / ".ssh" / "id_ed25519", "KEY");
  std::filesystem::create_symlink(secret, home.config() / "notes" / "link.png");
  AppProcess app;
  httplib::Client client("127.0.0.1", app.port());
  httplib::Headers headers = {{"X-Harborkit-Token", app.token()}};
  struct Case {
    std::string path;
    int status;
  } cases[] = {
      {note.string(), 200},
      {secret.string(), 404},
      {(home.config() / "notes" / "link.png").string(), 404},  // a link leading out
      {(home.config() / "notes" / ".." / "config.json").string(), 404},
      {"notes/shot.png", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto res = client.Get("/asset?path=" + httplib::detail::encode_query_param(c.path), headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(res->body, "PNGDATA");
      EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    }
  }
}

TEST(BrowserHost, ASecondLaunchShowsTheFirstOnesMainWindowAndEnds) {
  TempHome home;
  AppProcess app;
  ProcessOptions second;
  second.argv = {hk::testing::harborkit_binary(), "--browser"};
  second.limit = 20s;
  auto r = run_process(second);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 0);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->out.find("running at"), std::string::npos);
  EXPECT_EQ(app.invoke("canvas_shown", Json::object()), (Json{{"ok", true}, {"value", true}}));
}

TEST(BrowserHost, ARequestNestedPastTheLimitIsABadRequestAndTheAppGoesOn) {
  TempHome home;
  AppProcess app;
  httplib::Client client("127.0.0.1", app.port());
  httplib::Headers headers = {{"X-Harborkit-Token", app.token()}};
  std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  auto res = client.Post("/invoke", headers, R"({"cmd":"canvas_shown","window":"main","args":{"x":)" + deep + "}}",
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(app.invoke("canvas_shown", Json::object()), (Json{{"ok", true}, {"value", false}}));
}

TEST(BrowserHost, ASecondLaunchLeavesTheFirstOnesLogAlone) {
  TempHome home;
  AppProcess app;
  auto log = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "harborkit-zuzo.log";
  ASSERT_NE(hk::testing::read_text(log).find("[harborkit] started "), std::string::npos);
  // A display that cannot be opened makes the second launch log before it finds the first.
  ProcessOptions second;
  second.argv = {hk::testing::harborkit_binary()};
  second.env = {{"DISPLAY", ":9999"}, {"WAYLAND_DISPLAY", std::nullopt}};
  second.limit = 20s;
  auto r = run_process(second);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 0);
  EXPECT_NE(r->err.find("the display could not be opened"), std::string::npos) << r->err;
  std::string after = hk::testing::read_text(log);
  EXPECT_NE(after.find("[harborkit] started "), std::string::npos) << after;
  EXPECT_EQ(after.find("the display could not be opened"), std::string::npos) << after;
}

}  // namespace
}  // namespace hk
