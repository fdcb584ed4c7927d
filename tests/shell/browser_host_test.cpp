// The browser host from outside: the real binary in browser mode, reached over loopback HTTP
// and WebSocket as a page or a script would.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/process.h"
#include "support/app_process.h"
#include "support/temp_home.h"
#include "support/waiting.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hk::testing::AppProcess;
using hk::testing::PageChannel;
using hk::testing::TempHome;

// Refusals compared below begin with this text and go on with ", so it ...". It must match the
// binary's wording to the letter.
const std::string kNoDesktop = "Harborkit Voza is running in a browser here, without a desktop";

// Binary mode keeps every byte as stored, so the result can be compared with a response body. A
// file that cannot be opened gives an empty string, not an error.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(BrowserHost, AnswersSyncAndAsyncCommandsOverHttp) {
  TempHome home;
  AppProcess app;
  // Here "ok" says the call succeeded and "value" is its result: false, as no page has reported
  // itself visible yet.
  EXPECT_EQ(app.invoke("canvas_shown", Json::object()), (Json{{"ok", true}, {"value", false}}));
  // An asynchronous command answered from the blocking pool.
  EXPECT_EQ(app.invoke("git_status", Json::object()),
            (Json{{"ok", false},
                  {"error", "invalid args `cwd` for command `git_status`: command git_status missing required key cwd"}}));
  // Command names are matched by case, so a capital G already makes the command unknown.
  EXPECT_EQ(app.invoke("Git_status", Json::object()), (Json{{"ok", false}, {"error", "Command Git_status not found"}}));
  // Only our three windows may call.
  EXPECT_EQ(app.invoke("canvas_shown", Json::object(), "claude-worker"), (Json{{"ok", false}, {"status", 403}}));
}

// Each case posts the same valid call and varies only the path or the headers, so a 403 can come
// only from those. The last case, with the right token and the host's own origin, shows that the
// call itself is acceptable.
TEST(BrowserHost, TakesTheTokenOnlyAsAHeaderAndRefusesOtherSites) {
  TempHome home;
  AppProcess app;
  httplib::Client client("127.0.0.1", app.port());
  std::string body = R"({"cmd":"canvas_shown","args":{},"window":"main"})";
  // The port belongs to the origin: the same address with port 1 is refused below, this one is
  // accepted.
  std::string own = "http://127.0.0.1:" + std::to_string(app.port());
  struct Case {
    const char* what;
    std::string path;
    httplib::Headers headers;
    int status;
  } cases[] = {
      {"no token", "/invoke", {}, 403},
      {"wrong token", "/invoke", {{"X-Harborkit-Token", std::string(32, '0')}}, 403},
      {"token as a cookie", "/invoke", {{"Cookie", "hk_token_" + std::to_string(app.port()) + "=" + app.token()}}, 403},
      {"token as a parameter", "/invoke?token=" + app.token(), {}, 403},
      {"foreign Host", "/invoke", {{"X-Harborkit-Token", app.token()}, {"Host", "evil.example:" + std::to_string(app.port())}}, 403},
      {"foreign Origin", "/invoke", {{"X-Harborkit-Token", app.token()}, {"Origin", "http://evil.example"}}, 403},
      {"another local port", "/invoke", {{"X-Harborkit-Token", app.token()}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"own Origin", "/invoke", {{"X-Harborkit-Token", app.token()}, {"Origin", own}}, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = client.Post(c.path, c.headers, body, "application/json");
    // A result without a response means the transfer itself failed. Stopping here keeps the next
    // line from reading a response that is not there.
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }
  // The page and its files need no token, set no cookie and carry the policy.
  auto page = client.Get("/?window=main");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_FALSE(page->has_header("Set-Cookie"));
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  // With nosniff a browser keeps to the declared content type instead of guessing one from the
  // bytes.
  EXPECT_EQ(page->get_header_value("X-Content-Type-Options"), "nosniff");
  // A page from another site cannot open a channel either.
  EXPECT_ANY_THROW(PageChannel(app.port(), "", "main"));
}

// Every request carries a valid token, so it gets past the 403 check and fails on its content
// alone. The error text is compared whole, because the caller gets it as the explanation.
TEST(BrowserHost, MalformedCallsAnswer400WithASentence) {
  TempHome home;
  AppProcess app;
  httplib::Client client("127.0.0.1", app.port());
  httplib::Headers headers = {{"X-Harborkit-Token", app.token()}};
  struct Case {
    std::string path, body, error;
  } cases[] = {
      {"/invoke", "not json", "The request body is not JSON."},
      {"/invoke", "[1,2]", "The request body is not a JSON object."},
      {"/invoke", R"({"cmd":5,"args":{},"window":"main"})",
       "The request is not a command call: invalid type: integer `5`, expected a string."},
      {"/invoke", R"({"args":{},"window":"main"})", "The request is not a command call: missing field `cmd`."},
      {"/invoke", R"({"cmd":"","args":{},"window":"main"})", "The request names no command."},
      {"/invoke", R"({"cmd":"canvas_shown","args":{},"window":["main"]})",
       "The request is not a command call: invalid type: sequence, expected a string."},
      {"/invoke", R"({"cmd":"canvas_shown","args":"x","window":"main"})", "The command's arguments must be a JSON object."},
      {"/invoke", R"({"cmd":"canvas_shown","args":)" + std::string(200, '[') + std::string(200, ']') + R"(,"window":"main"})",
       "The request body is nested too deeply."},
      {"/emit", R"({"window":"main","to":1,"event":"x"})",
       "The request is not an event: invalid type: integer `1`, expected a string."},
      {"/emit", R"({"window":"main","to":"popover"})", "The request is not an event: missing field `event`."},
  };
  for (const auto& c : cases) {
    // The nested case holds 400 brackets, so the trace shows only the first 60 characters of a
    // body.
    SCOPED_TRACE(c.body.substr(0, 60));
    auto res = client.Post(c.path, headers, c.body, "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400);
    EXPECT_EQ(*parse_json(res->body), (Json{{"ok", false}, {"error", c.error}}));
  }
  // A channel message that cannot be read is answered the same way, and the channel stays.
  PageChannel page(app.port(), app.token(), "main");
  // This is sent raw, because the id must be readable while the command is not: the answer has to
  // repeat the 7 so that a page can match it to its call.
  page.send(Json{{"id", 7}, {"cmd", 5}});
  // Events carry no "ok", so the filter passes over any that arrive before the answer.
  auto answer = page.next([](const Json& m) { return m.contains("ok"); }, 10s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, (Json{{"id", 7},
                           {"ok", false},
                           {"error", "The request is not a command call: invalid type: integer `5`, expected a string."}}));
  // The id is 1 because call() numbers its own messages and the raw one above did not count.
  EXPECT_EQ(page.call("canvas_shown", Json::object(), 10s), (Json{{"id", 1}, {"ok", true}, {"value", false}}));
}

TEST(BrowserHost, SendsInterfaceFilesAsStoredWithTheirCacheRules) {
  TempHome home;
  AppProcess app;
  httplib::Client client("127.0.0.1", app.port());
  // The expected bytes come from the built interface in the source tree, so that build must be the
  // one the binary serves.
  fs::path dist = fs::path(HK_SOURCE_DIR) / "ui" / "dist";
  auto index = client.Get("/", {{"Accept-Encoding", "gzip, deflate, br, zstd"}});
  ASSERT_TRUE(index);
  // Without a built interface there is nothing to compare with, so the test is skipped, not
  // failed. Both sides are checked: what the binary answers and what lies in the folder.
  if (index->get_header_value("Content-Type").find("html") == std::string::npos || !fs::exists(dist / "index.html")) {
    GTEST_SKIP() << "the interface was not built";
  }
  // httplib decodes Brotli itself; the header says what was sent.
  EXPECT_EQ(index->get_header_value("Content-Encoding"), "br");
  // The index page is fetched anew on each load, while the script below may be kept for a year:
  // 365 days of 86400 seconds make 31536000.
  EXPECT_EQ(index->get_header_value("Cache-Control"), "no-store");
  EXPECT_EQ(index->body, file_text(dist / "index.html"));

  // Any script will do: the loop keeps the last one it meets, and directory order is unspecified.
  fs::path script;
  for (const auto& entry : fs::directory_iterator(dist / "assets")) {
    if (entry.path().extension() == ".js") script = entry.path();
  }
  ASSERT_FALSE(script.empty());
  std::string path = "/assets/" + script.filename().string();
  // This client does not accept Brotli, so it must get the plain bytes with no Content-Encoding,
  // equal to the file on disk.
  auto plain = client.Get(path, {{"Accept-Encoding", "gzip"}});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->has_header("Content-Encoding"));
  EXPECT_EQ(plain->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(plain->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(plain->body, file_text(script));
  // An unknown asset must answer 404 and not fall back to some page, which a browser would then
  // try to run as a script.
  auto missing = client.Get("/assets/none-12345678.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

// Two rules are told apart by status: a file inside the notes folder that is not an accepted
// picture gives 415, and a path that is relative or leads out of the folder gives 404.
TEST(BrowserHost, ServesOnlyNotePicturesSandboxed) {
  TempHome home;
  fs::path notes = home.config() / "notes";
  auto png = hk::testing::write_text(notes / "shot.png", "PNGDATA");
  auto svg = hk::testing::write_text(notes / "draw.svg", "<svg onload='alert(1)'/>");
  auto html = hk::testing::write_text(notes / "page.html", "<script>alert(1)</script>");
  // Only the last extension may count: ".png" in the middle of the name must not make this a
  // picture.
  auto renamed = hk::testing::write_text(notes / "trick.png.html", "<script>alert(1)</script>");
  // It has a picture's extension on purpose, so its refusal can come only from where it lies.
  auto secret = hk::testing::write_text(home.home() / ".ssh" / "id.png", "KEY");
  fs::create_symlink(secret, notes / "link.png");
  AppProcess app;
  httplib::Client client("127.0.0.1", app.port());
  httplib::Headers headers = {{"X-Harborkit-Token", app.token()}};
  // The path is encoded, so its characters cannot break the query. The extra text is appended as
  // it is, which lets "&token=..." arrive as a parameter of its own.
  auto get = [&](const fs::path& path, const httplib::Headers& h, const std::string& extra = "") {
    return client.Get("/asset?path=" + httplib::detail::encode_query_param(path.string()) + extra, h);
  };
  struct Case {
    fs::path path;
    int status;
  } cases[] = {
      {png, 200},
      {svg, 415},
      {html, 415},
      {renamed, 415},
      {secret, 404},
      {notes / "link.png", 404},  // a link leading out
      {notes / ".." / "config.json", 404},
      {"notes/shot.png", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto res = get(c.path, headers);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
    // The headers are checked for refusals as well as for the picture, so no answer from this
    // address goes out without them.
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "sandbox");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
    if (c.status == 200) {
      EXPECT_EQ(res->body, "PNGDATA");
      EXPECT_EQ(res->get_header_value("Content-Type"), "image/png");
    }
  }
  // An <img> sends the token as a parameter; without one nothing is served.
  auto by_param = get(png, {}, "&token=" + app.token());
  ASSERT_TRUE(by_param);
  EXPECT_EQ(by_param->status, 200);
  auto bare = get(png, {});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 403);

  // A notes folder that is itself a link (to the home folder, say) widens nothing.
  fs::rename(notes, home.root() / "old-notes");
  // The real folder had to be moved away first, since a link cannot be created over an existing
  // path. The app keeps running, so the check has to hold for a folder that changes after the
  // start.
  fs::create_symlink(home.home(), notes);
  auto through_link = get(notes / ".ssh" / "id.png", headers);
  ASSERT_TRUE(through_link);
  EXPECT_EQ(through_link->status, 404);
}

// The first app stays alive throughout, so the second launch finds it, prints its address and ends
// by itself.
TEST(BrowserHost, ASecondLaunchPrintsTheRunningAddress) {
  TempHome home;
  AppProcess app;
  ProcessOptions second;
  second.argv = {hk::testing::harborkit_binary(), "--browser"};
  second.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  second.limit = 30s;
  auto r = run_process(second);
  ASSERT_TRUE(r);
  // Finding a running host counts as success, so the code is 0. The timeout check below rules out
  // a launch that had to be stopped.
  EXPECT_EQ(r->code, 0);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->out, "Harborkit Voza is already running at " + app.address() + "\n");
  // Nothing was brought forward: no tab shows the main window.
  EXPECT_EQ(app.invoke("canvas_shown", Json::object()), (Json{{"ok", true}, {"value", false}}));
}

TEST(BrowserHost, SaysWhatItCannotDoInsteadOfReportingSuccess) {
  TempHome home;
  AppProcess app;
  auto error_of = [&](const std::string& cmd, const Json& args) { return hk::testing::refusal(app, cmd, args); };
  Json link = {{"type", "url"}, {"title", "Docs"}, {"url", "https://docs.example/a"}};
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  } cases[] = {
      {"run_once", {{"item", link}},
       kNoDesktop + ", so it cannot open https://docs.example/a for you. Open the address in a browser tab."},
      {"copy_text", {{"text", "x"}}, kNoDesktop + ", so it has no clipboard of its own. Copy the text from the page."},
      {"pick_folder", Json::object(), kNoDesktop + ", so it cannot open a file dialog."},
      {"pick_editor", Json::object(), kNoDesktop + ", so it cannot open a file dialog."},
      {"desktop_notify", {{"title", "T"}, {"body", "B"}}, "No Harborkit Voza page is open in a browser to show the notification."},
  };
  // These run while no page is open; the desktop_notify case depends on that, because the same
  // command succeeds once a channel exists.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    EXPECT_EQ(error_of(c.cmd, c.args), c.error);
  }
  // Searching backwards from position 0 can match only at the very start, so 0 means "starts
  // with". The rest of the sentence is left unchecked here.
  EXPECT_EQ(error_of("open_config", Json::object()).rfind(kNoDesktop + ", so it cannot open ", 0), 0u);
  std::string reveal = error_of("reveal_config", Json::object());
  EXPECT_TRUE(reveal.starts_with(kNoDesktop + ", so it cannot show ") && reveal.ends_with(" in Files.")) << reveal;

  // Shortcuts say they do not work here.
  Json shortcuts = app.invoke("get_shortcuts", Json::object());
  for (const char* which : {"canvas", "launcher"}) {
    SCOPED_TRACE(which);
    EXPECT_EQ(shortcuts["value"][which]["problem"],
              "Global shortcuts are not available while Harborkit Voza runs in a browser.");
  }

  // With a page open, a notification is shown in it.
  PageChannel page(app.port(), app.token(), "main");
  EXPECT_EQ(app.invoke("desktop_notify", {{"title", "Saved?"}, {"body", "No: the disk is full."}}),
            (Json{{"ok", true}, {"value", nullptr}}));
  // Messages without an "event" read as an empty string here, so they are skipped rather than
  // causing an error.
  auto shown = page.next([](const Json& m) { return m.value("event", "") == "page://notification"; }, 10s);
  ASSERT_TRUE(shown);
  EXPECT_EQ((*shown)["payload"], (Json{{"title", "Saved?"}, {"body", "No: the disk is full."}}));
}

TEST(BrowserHost, AVisibleTabOfTheMainWindowCountsAsShown) {
  TempHome home;
  AppProcess app;
  EXPECT_EQ(app.invoke("canvas_shown", Json::object())["value"], false);
  {
    PageChannel main(app.port(), app.token(), "main");
    main.send(Json{{"visible", true}});
    // Waiting for this event makes sure the host has taken in the visible message before the call
    // asks about it.
    auto heard = main.next([](const Json& m) { return m.value("event", "") == "canvas://shown"; }, 10s);
    ASSERT_TRUE(heard);
    EXPECT_EQ((*heard)["payload"], true);
    // Ids count calls only: the visibility messages between them use none, so the three calls get
    // 1, 2 and 3.
    EXPECT_EQ(main.call("canvas_shown", Json::object(), 10s), (Json{{"id", 1}, {"ok", true}, {"value", true}}));
    // A hidden tab does not count.
    main.send(Json{{"visible", false}});
    EXPECT_EQ(main.call("canvas_shown", Json::object(), 10s), (Json{{"id", 2}, {"ok", true}, {"value", false}}));
    main.send(Json{{"visible", true}});
    EXPECT_EQ(main.call("canvas_shown", Json::object(), 10s), (Json{{"id", 3}, {"ok", true}, {"value", true}}));
    // A popover tab is not the main window.
    PageChannel popover(app.port(), app.token(), "popover");
    popover.send(Json{{"visible", true}});
  }
  // Closed tabs show nothing.
  Json shown;
  (void)hk::testing::eventually([&] {
    // The host may notice the closed channels a little later, so the question is repeated. The
    // last answer is kept outside the lambda, and the comparison after the wait reports a timeout
    // together with that answer.
    shown = app.invoke("canvas_shown", Json::object());
    return shown["value"] == false;
  });
  EXPECT_EQ(shown, (Json{{"ok", true}, {"value", false}}));
}

TEST(BrowserHost, DeliversEventsToTheWindowTheyAreFor) {
  TempHome home;
  AppProcess app;
  // The launcher's event is posted first on purpose. If it leaked to the main window it would
  // arrive ahead of the other, and the payload checked below would be 1 instead of "hk-1-2".
  auto events = app.events("main", 1, 10s, [&] {
    httplib::Client client("127.0.0.1", app.port());
    httplib::Headers headers = {{"X-Harborkit-Token", app.token()}};
    client.Post("/emit", headers, R"({"window":"popover","to":"launcher","event":"canvas://focus-task","payload":1})",
                "application/json");
    client.Post("/emit", headers, R"({"window":"popover","to":"main","event":"canvas://focus-task","payload":"hk-1-2"})",
                "application/json");
  }, "canvas://focus-task");
  ASSERT_EQ(events.size(), 1u);
  // The delivered message holds the event and its payload only; the "window" and "to" of the
  // request are not passed on.
  EXPECT_EQ(events[0], (Json{{"event", "canvas://focus-task"}, {"payload", "hk-1-2"}}));
}

TEST(BrowserHost, ARequestNestedPastTheLimitIsABadRequestAndTheAppGoesOn) {
  TempHome home;
  AppProcess app;
  httplib::Client client("127.0.0.1", app.port());
  httplib::Headers headers = {{"X-Harborkit-Token", app.token()}};
  // The brackets balance, so the body is well-formed JSON of about 200,000 bytes and only its
  // depth can be the reason for the refusal. A parser that recursed once per level could run out
  // of stack here.
  std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  auto res = client.Post("/invoke", headers, R"({"cmd":"canvas_shown","window":"main","args":{"x":)" + deep + "}}",
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  // A 400 alone does not show that the process survived, so a normal call follows.
  EXPECT_EQ(app.invoke("canvas_shown", Json::object()), (Json{{"ok", true}, {"value", false}}));
}

TEST(BrowserHost, ASecondLaunchLeavesTheFirstOnesLogAlone) {
  TempHome home;
  AppProcess app;
  auto log = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "harborkit-zuzo.log";
  // The start line must be there before the second launch; otherwise finding it afterwards would
  // say nothing about whether the log was kept.
  ASSERT_NE(hk::testing::read_text(log).find("[harborkit] started "), std::string::npos);
  // A display that cannot be opened makes the second launch log before it finds the first.
  ProcessOptions second;
  // There is no "--browser" here, so the second launch tries the display first.
  second.argv = {hk::testing::harborkit_binary()};
  second.env = {{"DISPLAY", ":9999"}, {"WAYLAND_DISPLAY", std::nullopt}};
  second.limit = 20s;
  auto r = run_process(second);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->code, 0);
  // This proves that the second launch did write the message. Only then does its absence from the
  // log below mean that it went elsewhere, while the surviving start line shows that the file was
  // not emptied.
  EXPECT_NE(r->err.find("the display could not be opened"), std::string::npos) << r->err;
  std::string after = hk::testing::read_text(log);
  EXPECT_NE(after.find("[harborkit] started "), std::string::npos) << after;
  EXPECT_EQ(after.find("the display could not be opened"), std::string::npos) << after;
}

}  // namespace

}  // namespace hk
