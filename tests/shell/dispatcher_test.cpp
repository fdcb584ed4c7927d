#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "shell/command_table.h"

namespace hk {
namespace {

using namespace std::chrono_literals;

// Sends one call and waits for its answer (sync calls answer before invoke returns).
struct Outcome {
  bool known = false;
  std::optional<CommandResult> result;
};

Outcome call(const std::string& name, const std::string& args_text) {
  auto args = parse_json(args_text);
  EXPECT_TRUE(args) << args_text;
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto future = promise->get_future();
  Outcome out;
  out.known = invoke(CommandCall{name, args ? *args : Json(), "main", [promise](CommandResult r) { promise->set_value(std::move(r)); }});
  if (out.known) out.result = future.get();
  return out;
}

TEST(CommandTable, Holds112CommandsOf47SyncAnd65Async) {
  auto table = command_table();
  EXPECT_EQ(table.size(), 112u);
  auto async = std::count_if(table.begin(), table.end(), [](const CommandSpec& c) { return c.async; });
  EXPECT_EQ(async, 65);
  EXPECT_EQ(table.size() - static_cast<std::size_t>(async), 47u);
  for (const auto& c : table) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_command(c.name), &c);
    EXPECT_GE(c.name.size(), 7u);
    EXPECT_LE(c.name.size(), 23u);
    EXPECT_NE(c.name.size(), 21u);
  }
}

TEST(Dispatcher, RejectsNamesThatAreNotExactlyACommand) {
  for (const char* name : {"Get_tray_config", "get_tray_config ", "GIT_STATUS", "", "nope"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(call(name, "{}").known);
    EXPECT_EQ(unknown_command_text(name), fmt::format("Command {} not found", name));
  }
}

TEST(Dispatcher, ReadsArgumentsByKindBeforeTheBodyRuns) {
  std::atomic<int> badge_calls{0};
  set_command_body("set_tray_badge", [&](const Args& a) -> CommandResult {
    ++badge_calls;
    return Json(a.u32("count"));
  });
  set_command_body("open_session", [](const Args& a) -> CommandResult {
    return Json(a.opt_text("session").value_or("<none>") + "|" + a.opt_text("file").value_or("<none>"));
  });
  std::atomic<int> git_runs{0};
  set_command_body("git_run", [&](const Args&) -> CommandResult {
    ++git_runs;
    return Json(nullptr);
  });

  struct Case {
    const char* name;
    const char* args;
    CommandResult want;
  } cases[] = {
      {"git_run", R"({"op":{}})",
       std::unexpected("invalid args `cwd` for command `git_run`: command git_run missing required key cwd")},
      {"set_tray_badge", R"({"count":-1})",
       std::unexpected("invalid args `count` for command `set_tray_badge`: invalid value: integer `-1`, expected u32")},
      {"set_tray_badge", R"({"count":1.5})",
       std::unexpected("invalid args `count` for command `set_tray_badge`: invalid type: floating point `1.5`, expected u32")},
      {"set_tray_badge", R"({"count":4294967296})",
       std::unexpected(
           "invalid args `count` for command `set_tray_badge`: invalid value: integer `4294967296`, expected u32")},
      {"set_tray_badge", R"({"count":null})",
       std::unexpected("invalid args `count` for command `set_tray_badge`: invalid type: null, expected u32")},
      {"set_tray_badge", R"({"count":0})", Json(0)},
      {"set_tray_badge", R"({"count":4294967295,"extra":[1,2]})", Json(4294967295u)},
      {"set_tray_badge", R"([1])",
       std::unexpected("command set_tray_badge expected a value for key count but the IPC call used a bytes payload")},
      {"open_session", R"({"cwd":"/p","agent":"claude","target":"terminal"})", Json("<none>|<none>")},
      {"open_session", R"({"cwd":"/p","agent":"claude","session":null,"target":"terminal","file":null})",
       Json("<none>|<none>")},
      {"open_session", R"({"cwd":"/p","agent":"claude","session":"abc","target":"terminal","file":7})",
       std::unexpected("invalid args `file` for command `open_session`: invalid type: integer `7`, expected a string")},
      {"open_session", R"({"cwd":"/p","agent":"claude","session":"abc"})",
       std::unexpected("invalid args `target` for command `open_session`: command open_session missing required key target")},
      {"add_tray_item", R"({"item":{},"parent":[0,-1]})",
       std::unexpected("invalid args `parent` for command `add_tray_item`: invalid value: integer `-1`, expected u64")},
      {"update_state", R"({})", std::unexpected("update_state is not built yet")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    auto out = call(c.name, c.args);
    ASSERT_TRUE(out.known);
    EXPECT_EQ(*out.result, c.want);
  }
  EXPECT_EQ(badge_calls, 2);
  EXPECT_EQ(git_runs, 0);  // no body ran for the missing key
}

TEST(Dispatcher, SyncCallsAnswerBeforeInvokeReturns) {
  set_command_body("canvas_shown", [](const Args&) -> CommandResult { return Json(true); });
  std::optional<CommandResult> got;
  EXPECT_TRUE(invoke(CommandCall{"canvas_shown", Json::object(), "main", [&](CommandResult r) { got = r; }}));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, CommandResult(Json(true)));
}

TEST(Dispatcher, AsyncCallsAnswerLaterAndInCompletionOrder) {
  // The slow folder's status waits until the fast one has answered.
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> answered;
  set_command_body("git_status", [&](const Args& a) -> CommandResult {
    std::string cwd = a.text("cwd");
    if (cwd == "/slow") {
      std::unique_lock lock(m);
      cv.wait_for(lock, 5s, [&] { return std::find(answered.begin(), answered.end(), "/fast") != answered.end(); });
    }
    return Json(cwd);
  });
  auto reply = [&](CommandResult r) {
    std::lock_guard lock(m);
    answered.push_back(r ? r->get<std::string>() : r.error());
    cv.notify_all();
  };
  EXPECT_TRUE(invoke(CommandCall{"git_status", Json{{"cwd", "/slow"}}, "main", reply}));
  EXPECT_TRUE(invoke(CommandCall{"git_status", Json::object(), "main", reply}));  // an argument error, later
  EXPECT_TRUE(invoke(CommandCall{"git_status", Json{{"cwd", "/fast"}}, "main", reply}));
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return answered.size() == 3; }));
  auto at = [&](const std::string& text) { return std::find(answered.begin(), answered.end(), text) - answered.begin(); };
  EXPECT_LT(at("/fast"), at("/slow"));
  EXPECT_NE(std::find(answered.begin(), answered.end(),
                      "invalid args `cwd` for command `git_status`: command git_status missing required key cwd"),
            answered.end());
}

}  // namespace
}  // namespace hk
