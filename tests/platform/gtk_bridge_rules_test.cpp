/*
 * Checks the rules between the interface pages and the GTK host: who may call, how a message is
 * read, and how answers go back. A call is admitted by window label and page origin together; its
 * JSON is then read as either a command or an event to pass on. Replies and events return as
 * script text that calls `window.__harborkit`, so their values must be valid JavaScript literals.
 */
#include <gtest/gtest.h>

#include "platform/gtk/bridge_rules.h"

namespace hk {
namespace {

TEST(BridgeRules, OnlyTheInterfaceWindowsShowingOurOriginMayCall) {
  struct Case {
    std::string label, url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"main", "app://localhost/index.html?window=main", true},
      {"popover", "app://localhost/index.html?window=popover", true},
      {"launcher", "app://localhost/", true},
      {"launcher", "APP://LOCALHOST/index.html", true},
      {"main", "https://claude.ai/", false},
      {"main", "http://127.0.0.1:8080/index.html", false},
      {"main", "app://localhost.evil.example/index.html", false},
      {"main", "app://localhost@evil/index.html", false},
      {"main", "app://localhost:99/index.html", false},
      {"main", "about:blank", false},
      {"main", "data:text/html,hi", false},
      {"main", "", false},
      {"claude-login", "app://localhost/index.html", false},
      {"claude-popup-1", "app://localhost/index.html", false},
      {"", "app://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label + " " + c.url);
    EXPECT_EQ(may_call(c.label, c.url), c.allowed);
  }
}

TEST(BridgeRules, ReadsCommandsAndEmits) {
  auto call = read_bridge_message(*parse_json(R"({"id":4,"cmd":"git_status","args":{"cwd":"/r"}})"));
  ASSERT_TRUE(call) << call.error();
  EXPECT_FALSE(call->is_emit);
  EXPECT_EQ(call->id, Json(4));
  EXPECT_EQ(call->cmd, "git_status");
  EXPECT_EQ(call->args, (Json{{"cwd", "/r"}}));

  // Missing arguments are read as an empty object, not null, so a command can look up its fields
  // without a special case.
  auto bare = read_bridge_message(*parse_json(R"({"id":5,"cmd":"show_canvas"})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, Json::object());

  auto emit =
      read_bridge_message(*parse_json(R"({"id":6,"emit":{"to":"main","event":"canvas://focus-task","payload":"t1"}})"));
  ASSERT_TRUE(emit) << emit.error();
  EXPECT_TRUE(emit->is_emit);
  EXPECT_EQ(emit->to, "main");
  EXPECT_EQ(emit->event, "canvas://focus-task");
  EXPECT_EQ(emit->payload, Json("t1"));
}

TEST(BridgeRules, RefusesMalformedMessages) {
  struct Case {
    std::string json;
    bool answerable;  // the id is usable, so the page still gets a refusal
  };
  // A usable id is a positive whole number, so 0, -3, 1.5 and the text "7" leave nothing to answer
  // to. In the later rows the id is good but the rest is not: a command that is not text,
  // arguments that are not an object, or an emit with a wrong target, no event or the wrong shape.
  const std::vector<Case> cases = {
      {R"([1,2])", false},
      {R"({"cmd":"show_canvas"})", false},
      {R"({"id":0,"cmd":"show_canvas"})", false},
      {R"({"id":-3,"cmd":"show_canvas"})", false},
      {R"({"id":"7","cmd":"show_canvas"})", false},
      {R"({"id":1.5,"cmd":"show_canvas"})", false},
      {R"({"id":2})", true},
      {R"({"id":2,"cmd":5})", true},
      {R"({"id":2,"cmd":"x","args":[1]})", true},
      {R"({"id":2,"emit":{"to":"claude-login","event":"x"}})", true},
      {R"({"id":2,"emit":{"to":"main"}})", true},
      {R"({"id":2,"emit":"main"})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    Json message = *parse_json(c.json);
    EXPECT_FALSE(read_bridge_message(message));
    // The id is read apart from the message, so a refused message can still be answered; a null id
    // means no reply is possible.
    EXPECT_EQ(!message_id(message).is_null(), c.answerable);
  }
}

TEST(BridgeRules, ScriptsCarryValuesAsSafeLiterals) {
  // The leading `window.__harborkit &&` makes the script do nothing on a page where that object
  // does not exist.
  EXPECT_EQ(reply_script(Json(3), true, Json{{"a", 1}}),
            "window.__harborkit && window.__harborkit.reply(3, true, {\"a\":1});");
  // With false, the third argument carries the error. Its inner quotes are escaped, or they would
  // end the literal early.
  EXPECT_EQ(reply_script(Json(4), false, Json("It \"failed\".</script>")),
            "window.__harborkit && window.__harborkit.reply(4, false, \"It \\\"failed\\\".</script>\");");
  EXPECT_EQ(event_script("canvas://shown", Json(true)),
            "window.__harborkit && window.__harborkit.event(\"canvas://shown\", true);");
  // Line and paragraph separators never reach the script raw.
  EXPECT_EQ(js_literal(Json("a\xE2\x80\xA8"
                            "b\xE2\x80\xA9"
                            "c")),
            "\"a\\u2028b\\u2029c\"");
  // Bytes that are not UTF-8 are replaced instead of breaking the script.
  EXPECT_EQ(js_literal(Json(std::string("x\xFFy"))), "\"x\xEF\xBF\xBDy\"");
  // A payload that arrives already as JSON text makes the same script.
  const Json payload = {{"notes", {"a\xE2\x80\xA8" "b"}}, {"version", 3}};
  // Text that is already JSON is not quoted a second time, but it still needs the separator U+2028
  // escaped, which is why the payload contains one.
  EXPECT_EQ(event_script_json("tasks://changed", to_compact(payload)), event_script("tasks://changed", payload));
}

// An origin is the scheme and host in lower case with a written port kept, even 443 for https. An
// address without "//" after its scheme has none and gives an empty text, which cannot equal our
// own origin.
TEST(BridgeRules, OriginsAndPages) {
  EXPECT_EQ(url_origin("app://localhost/index.html?window=main"), "app://localhost");
  EXPECT_EQ(url_origin("https://Claude.AI:443/x"), "https://claude.ai:443");
  EXPECT_EQ(url_origin("about:blank"), "");
  EXPECT_EQ(url_origin("no scheme"), "");
  // A leading slash on the file name is optional; both forms give exactly one slash after the
  // host.
  EXPECT_EQ(interface_url("index.html", "popover"), "app://localhost/index.html?window=popover");
  EXPECT_EQ(interface_url("/index.html", "main"), "app://localhost/index.html?window=main");
}

}  // namespace
}  // namespace hk
