// Every command that writes a store behaves alike when its save fails: it answers that the
// change is kept in the app only, every window hears of it, the change stays in memory, a save
// that works later clears it, and quitting writes it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "config/config.h"
#include "core/commands.h"
#include "core/json.h"
#include "core/store_saves.h"
#include "platform/testing/fake_host.h"
#include "shell/command_bodies.h"
#include "shell/save_notices.h"
#include "support/failing_writes.h"
#include "support/temp_home.h"
#include "tasks/hidden_sessions.h"
#include "tasks/task_restore.h"
#include "tasks/task_store.h"
#include "trackers/trackers_restore.h"
#include "trackers/trackers_store.h"
#include "support/log_capture.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using testing::kFullDisk;
using testing::read_text;
using testing::ScopedWriteCalls;
using testing::write_text;

// A fresh home whose config folder holds every store, each loaded as set-up loads it.
struct World {
  testing::TempHome home;
  fs::path dir = home.config();
  fs::path project = home.root() / "project";

  World() {
    fs::create_directories(project);
    write_text(dir / "trackers.json", R"({"accounts": [{"id": "jira:x", "kind": "jira"}]})");
    write_text(dir / "links.json", R"({"links": {"task:1": {"account": "jira:x", "key": "AB-1"},
                                                 "task:2": {"account": "jira:x", "key": "AB-2"},
                                                 "task:3": {"account": "jira:x", "key": "AB-3"}}})");
    Json idea = Json{{"desc", "d"}, {"text", "t"}};
    Json ideas = Json::array();
    for (const char* name : {"idea-one", "idea-two", "idea-three"}) {
      Json one = idea;
      one["name"] = name;
      ideas.push_back(one);
    }
    Json saved{{"overview", "o"}, {"setup", "s"}, {"head", "h"}, {"made", 1}, {"agent", "claude"}, {"ideas", ideas}};
    write_text(dir / "overviews.json", to_pretty(Json{{project.string(), saved}}));
    hk::testing::capture_log();
    install_config_state(prepare_config());
    restore_task_store(dir, home.home());
    install_hidden_sessions_store();
    trackers::restore_trackers_store(dir);
    // The first save writes both tracker files whole; from then on a change writes its own.
    (void)trackers::save_trackers();
    (void)hk::testing::captured_log();
  }
};

CommandResult call(std::string_view name, const Json& args) {
  const CommandBody* body = command_body(name);
  if (!body) return std::unexpected(std::string(name) + " has no body");
  return (*body)(Args(args, "main"));
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One command that writes a store, with two changes it can make.
struct Row {
  std::string command;
  std::vector<Json> changes;  // two
  std::string store;
  std::string file;  // in the config folder
  // The command (and arguments) whose answer shows the store as the app holds it.
  std::string view;
  std::function<Json(const World&)> view_args;
  // Whether a text (the view's compact answer, or the file) holds the given change.
  std::function<bool(const std::string& text, std::size_t change)> holds;
};

Json parsed(const std::string& text) { return parse_json(text).value_or(Json(nullptr)); }

std::vector<Row> rows() {
  auto text_of = [](std::vector<std::string> parts) {
    return [parts](const std::string& text, std::size_t change) { return has(text, parts[change]); };
  };
  auto none = [](const World&) { return Json::object(); };
  return {
      {"add_note",
       {Json{{"owner", "folder:/p"}, {"kind", "text"}, {"md", "remember one"}},
        Json{{"owner", "folder:/p"}, {"kind", "text"}, {"md", "remember two"}}},
       "tasks", "tasks.json", "get_tasks", none, text_of({"remember one", "remember two"})},
      {"set_hidden_sessions", {Json{{"keys", {"claude:hideone"}}}, Json{{"keys", {"claude:hidetwo"}}}}, "tasks",
       "tasks.json", "get_tasks", none, text_of({"claude:hideone", "claude:hidetwo"})},
      {"add_tray_item",
       {Json{{"item", Json{{"type", "url"}, {"title", "Docs one"}, {"url", "https://one.example"}}},
             {"parent", Json::array()}},
        Json{{"item", Json{{"type", "url"}, {"title", "Docs two"}, {"url", "https://two.example"}}},
             {"parent", Json::array()}}},
       "config", "config.json", "get_tray_config", none, text_of({"Docs one", "Docs two"})},
      {"set_stats", {Json{{"on", false}}, Json{{"on", true}}}, "config", "config.json", "stats_state", none,
       [](const std::string& text, std::size_t change) {
         Json j = parsed(text);
         const bool on = change == 1;
         // The view answers {"on": …}; the file holds {"stats": {"enabled": …}}.
         return j.contains("on") ? j["on"] == on : j["stats"]["enabled"] == on;
       }},
      {"tracker_set_folder",
       {Json{{"folder", "/p/one"}, {"account", "jira:x"}, {"project", "ONE"}},
        Json{{"folder", "/p/two"}, {"account", "jira:x"}, {"project", "TWO"}}},
       "trackers", "trackers.json", "get_trackers", none, text_of({"/p/one", "/p/two"})},
      {"tracker_set_rules",
       {Json{{"rules", Json{{"start", true}, {"commit", true}, {"comments", true}, {"plan", true}}}},
        Json{{"rules", Json{{"start", true}, {"commit", true}, {"comments", false}, {"plan", true}}}}},
       "trackers", "trackers.json", "get_trackers", none,
       [](const std::string& text, std::size_t change) {
         Json rules = parsed(text)["rules"];
         return change == 0 ? rules["plan"] == true : rules["comments"] == false;
       }},
      {"tracker_set_patterns",
       {Json{{"patterns", Json{{"branch", "one/{key}"}, {"commit", "{key}"}}}},
        Json{{"patterns", Json{{"branch", "two/{key}"}, {"commit", "{key}"}}}}},
       "trackers", "trackers.json", "get_trackers", none, text_of({"one/{key}", "two/{key}"})},
      {"tracker_unlink", {Json{{"owner", "task:1"}}, Json{{"owner", "task:2"}}}, "trackers", "links.json",
       "get_trackers", none,
       [](const std::string& text, std::size_t change) {
         Json unlinked = parsed(text)["unlinked"];
         return unlinked.is_array() && std::find(unlinked.begin(), unlinked.end(),
                                                 Json(change == 0 ? "task:1" : "task:2")) != unlinked.end();
       }},
      {"tracker_noted",
       {Json{{"owner", "task:3"}, {"comment", "comment-one"}, {"who", "Ann"}},
        Json{{"owner", "task:3"}, {"comment", "comment-two"}, {"who", "Ann"}}},
       "trackers", "links.json", "get_trackers", none, text_of({"comment-one", "comment-two"})},
      {"drop_idea", {Json{{"name", "idea-one"}}, Json{{"name", "idea-two"}}}, "overviews", "overviews.json",
       "get_overview", [](const World& w) { return Json{{"path", w.project.string()}}; },
       [](const std::string& text, std::size_t change) {
         // What is left names the next idea and no longer the dropped one.
         return change == 0 ? !has(text, "idea-one") && has(text, "idea-two")
                            : !has(text, "idea-two") && has(text, "idea-three");
       }},
  };
}

class StoreSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    set_host(&fake);
    register_command_bodies();
    install_save_notices();
  }
  void TearDown() override {
    set_save_listener(nullptr);
    set_host(nullptr);
  }
  std::size_t count(const std::string& line) {
    auto calls = fake.calls();
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), line));
  }
  std::size_t notifications() {
    auto calls = fake.calls();
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("notify "); }));
  }
  testing::FakeHost fake;
};

TEST_F(StoreSaves, EveryStoreSaysItsChangeIsKeptInTheAppOnlyUntilASaveWorks) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.command);
    World world;
    fake.clear();
    const fs::path file = world.dir / row.file;
    const std::string kept =
        "The change is kept in the app only: " + row.file + " could not be saved because the disk is full.";
    const Json failing = write_record(std::vector<SaveFailure>{{row.store, kept}});
    auto view = [&] {
      auto answer = call(row.view, row.view_args(world));
      return answer ? to_compact(*answer) : answer.error();
    };
    Json pass_args = row.changes[0];
    if (row.command == "drop_idea") pass_args["path"] = world.project.string();

    // The save fails: the command says so, every window hears it, the app keeps the change.
    {
      ScopedWriteCalls full(kFullDisk);
      EXPECT_EQ(call(row.command, pass_args), CommandResult(std::unexpected(kept)));
    }
    EXPECT_EQ(count("emit * saves://changed " + to_compact(failing)), 1u);
    EXPECT_EQ(call("get_save_errors", Json::object()), CommandResult(failing));
    EXPECT_TRUE(row.holds(view(), 0)) << view();
    EXPECT_FALSE(row.holds(read_text(file), 0)) << read_text(file);
    EXPECT_EQ(notifications(), 1u);

    // The next save that works writes the change and clears the notice in every window.
    EXPECT_TRUE(call(row.command, pass_args));
    EXPECT_TRUE(row.holds(read_text(file), 0)) << read_text(file);
    EXPECT_EQ(call("get_save_errors", Json::object()), CommandResult(Json::array()));
    EXPECT_EQ(count("emit * saves://changed []"), 1u);

    // Quitting tries once more: logged as failed while the disk is full, then written.
    Json second = row.changes[1];
    if (row.command == "drop_idea") second["path"] = world.project.string();
    {
      ScopedWriteCalls full(kFullDisk);
      EXPECT_FALSE(call(row.command, second));
      hk::testing::capture_log();
      EXPECT_EQ(retry_failed_saves(), 1u);
      std::string log = hk::testing::captured_log();
      EXPECT_TRUE(has(log, row.store + ": the last save before quitting failed too")) << log;
    }
    EXPECT_FALSE(row.holds(read_text(file), 1)) << read_text(file);
    hk::testing::capture_log();
    EXPECT_EQ(retry_failed_saves(), 0u);
    std::string log = hk::testing::captured_log();
    EXPECT_TRUE(has(log, row.store + ": saved before quitting, after earlier saves had failed")) << log;
    EXPECT_TRUE(row.holds(read_text(file), 1)) << read_text(file);
    EXPECT_EQ(failing_saves(), std::vector<SaveFailure>{});
  }
}

}  // namespace
}  // namespace hk
