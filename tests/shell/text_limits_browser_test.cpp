// The caps on stored free texts, from outside: the real binary in browser mode, called as the
// page calls it. For every capped text a text of exactly the cap is taken and kept, and one
// unit more is refused with the sentence that names the text and its cap, with the store's
// file left exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/app_process.h"
#include "support/temp_home.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using hk::testing::AppProcess;
using hk::testing::read_text;
using hk::testing::sh;
using hk::testing::TempHome;
using hk::testing::write_text;

// One byte and one character, so n copies are n long by either count.
const std::string kLetter = "x";
// Two bytes and one character: a cap counted in characters takes as many of these as of
// ASCII letters.
const std::string kAccented = "\u00e9";

// Here n counts units, not bytes: 200 of kAccented make 200 characters in 400 bytes. With n at 0
// the result is empty.
std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  out.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// One capped text. The refused and the accepted call are both built by the same args, so the only
// difference between them is one unit of length.
struct Row {
  const char* name;
  std::string command;
  // Whatever args does to the text, it must keep its length, or the call would no longer sit
  // exactly at the cap. Most of these lambdas hold references to the test's locals, so a row can't
  // outlive the test body.
  std::function<Json(const std::string&)> args;  // the call, with the capped text in its place
  std::string unit;                               // kLetter for a cap in bytes, kAccented in characters
  // Counted in units, so the loop can make max + 1 of them without knowing whether the cap is in
  // bytes or characters.
  std::size_t max;
  // Compared as part of the whole reply, so it has to match to the last character.
  std::string refusal;
  fs::path file;      // the store the call writes to
  // With false, the at-cap call is judged by its reply alone. The ticket address and the tracker
  // folder need this because args writes over the start of the text: of 8192 letters only 8174
  // follow the 18 characters of the address's beginning, so a search for the full run would fail.
  bool kept = true;   // the accepted text shows in that file as it was sent
};

TEST(TextLimitsThroughTheBrowserHost, EveryCappedTextIsTakenAtItsCapAndRefusedOneOver) {
  TempHome home;
  const fs::path project = home.root() / "proj";
  fs::create_directories(project);
  // The branch name row asks for a worktree, and git needs a commit to base one on, hence the
  // empty commit. The identity is given on the command line, so the commit works without a git
  // configuration in the temporary home.
  sh(project, "git init -q -b main && git -c user.name=T -c user.email=t@e.x commit -q --allow-empty -m start");
  const fs::path tasks = home.config() / "tasks.json";
  const fs::path links = home.config() / "links.json";
  const fs::path trackers = home.config() / "trackers.json";
  const fs::path config = home.config() / "config.json";
  // A held task that owns a Claude session: messages to it, and to its session, are added to
  // its prompt without starting a run.
  write_text(tasks, to_compact(Json{{"settings", {{"auto", false}, {"claudeMode", "auto"}}},
                                    {"tasks", Json::array({Json{{"id", "hk-held-1"},
                                                                {"project", project.string()},
                                                                {"cwd", project.string()},
                                                                {"agent", "claude"},
                                                                {"prompt", "Work"},
                                                                {"title", "Work"},
                                                                {"state", "queued"},
                                                                {"phase", "work"},
                                                                {"session", "s-1"},
                                                                {"hold", true}}})}}));
  // Started once the repository and tasks.json are on disk, so the rows can name hk-held-1 and
  // s-1. Being declared after home, it is also destroyed first, while its folders still exist.
  AppProcess app;

  // The row's fields replace the defaults, so a prompt row overwrites "Work" while the other rows
  // keep it. The hold flag is written last, over anything in extra, so each task made here is a
  // held one like the seeded task.
  auto new_task = [&](Json task, Json extra) {
    Json base{{"project", project.string()}, {"agent", "claude"}, {"prompt", "Work"}};
    base.update(task);
    extra["hold"] = true;
    return Json{{"task", base}, {"extra", extra}};
  };
  // Only the field named by key is replaced. The others stay short, so a refusal can come from no
  // other ticket text.
  auto ticket = [&](const char* key, const std::string& text) {
    Json t{{"account", "acc-1"}, {"key", "KEY-1"}, {"title", "A ticket"}, {"url", "https://t.example/KEY-1"}};
    t[key] = text;
    return new_task(Json::object(), Json{{"ticket", t}});
  };
  // Fields given by the row win over the defaults. The command row therefore changes the type as
  // well, and its item still carries the default url.
  auto menu_item = [](Json fields) {
    Json item{{"type", "url"}, {"title", "Docs"}, {"url", "https://docs.example"}};
    item.update(fields);
    return Json{{"item", item}, {"parent", Json::array()}, {"folder", nullptr}};
  };
  // Agent, folder and session match the seeded task, which is how the message finds it. Title and
  // text are both strings, so swapping them would compile and test the wrong cap.
  auto session_message = [&](const std::string& title, const std::string& text) {
    return Json{{"agent", "claude"}, {"cwd", project.string()}, {"session", "s-1"}, {"title", title}, {"text", text}};
  };

  // The rows share one process and one home and run in this order, so texts accepted by earlier
  // rows are still in the stores when later ones start.
  const std::vector<Row> rows = {
      {"task prompt", "create_task", [&](auto& t) { return new_task({{"prompt", t}}, Json::object()); }, kLetter,
       262144, "The prompt is too long: at most 256 KB.", tasks},
      {"branch name", "create_task",
       [&](auto& t) { return new_task({{"worktree", true}}, Json{{"branch", t}}); }, kLetter, 250,
       "The branch name is too long: at most 250 characters.", tasks},
      {"ticket title", "create_task", [&](auto& t) { return ticket("title", t); }, kAccented, 1000,
       "The ticket title is too long: at most 1000 characters.", links},
      {"ticket address", "create_task", [&](auto& t) { return ticket("url", "https://t.example/" + t.substr(18)); },
       kLetter, 8192, "The ticket address is too long: at most 8 KB.", links, false},
      {"message to a task", "message_task", [&](auto& t) { return Json{{"id", "hk-held-1"}, {"text", t}}; }, kLetter,
       262144, "The message is too long: at most 256 KB.", tasks},
      {"message to a session", "continue_session", [&](auto& t) { return session_message("Title", t); }, kLetter,
       262144, "The message is too long: at most 256 KB.", tasks},
      {"session title", "continue_session", [&](auto& t) { return session_message(t, "More"); }, kAccented, 1000,
       "The title is too long: at most 1000 characters.", tasks, false},
      {"note", "add_note",
       [&](auto& t) { return Json{{"owner", "folder:" + project.string()}, {"kind", "text"}, {"md", t}}; }, kAccented,
       20000, "A note can be up to 20000 characters", tasks},
      {"menu item title", "add_tray_item", [&](auto& t) { return menu_item({{"title", t}}); }, kAccented, 200,
       "The title is too long: at most 200 characters.", config},
      {"menu item alias", "add_tray_item", [&](auto& t) { return menu_item({{"alias", t}}); }, "a", 64,
       "The alias is too long: at most 64 characters.", config},
      {"menu item link", "add_tray_item", [&](auto& t) { return menu_item({{"url", t}}); }, kLetter, 8192,
       "The link is too long: at most 8 KB.", config},
      {"menu item browser", "add_tray_item", [&](auto& t) { return menu_item({{"browserName", t}}); }, kAccented, 200,
       "The browser name is too long: at most 200 characters.", config},
      {"menu item command", "add_tray_item",
       [&](auto& t) { return menu_item({{"type", "command"}, {"command", t}}); }, kLetter, 16384,
       "The command is too long: at most 16 KB.", config},
      {"menu folder", "add_tray_item",
       [&](auto& t) {
         // The folder sits beside the item in the call, not inside it, so menu_item's fields can't
         // set it and the null is replaced afterwards.
         Json call = menu_item(Json::object());
         call["folder"] = t;
         return call;
       },
       kAccented, 200, "The folder name is too long: at most 200 characters.", config},
      {"tracker folder", "tracker_set_folder",
       [&](auto& t) { return Json{{"folder", "/" + t.substr(1)}, {"account", nullptr}, {"project", nullptr}}; },
       kLetter, 4096, "The folder is too long: at most 4 KB.", trackers, false},
      {"tracker project", "tracker_set_folder",
       [&](auto& t) { return Json{{"folder", project.string()}, {"account", nullptr}, {"project", t}}; }, kAccented,
       200, "The project key is too long: at most 200 characters.", trackers, false},
      {"noted comment", "tracker_noted",
       [&](auto& t) { return Json{{"owner", "hk-held-1"}, {"comment", t}, {"who", "Ann"}}; }, kAccented, 200,
       "The comment id is too long: at most 200 characters.", links, false},
      {"noted person", "tracker_noted",
       [&](auto& t) { return Json{{"owner", "hk-held-1"}, {"comment", "c-1"}, {"who", t}}; }, kAccented, 200,
       "The name is too long: at most 200 characters.", links, false},
  };

  // The refusal comes first, between two reads of the file. The accepted call changes the store,
  // so the snapshot has to be taken anew for each row.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string over = repeat(row.unit, row.max + 1);
    const std::string before = read_text(row.file);
    EXPECT_EQ(app.invoke(row.command, row.args(over)), (Json{{"ok", false}, {"error", row.refusal}}));
    EXPECT_EQ(read_text(row.file), before) << "a refused text changed " << row.file.filename();

    // For a cap of 200 characters this is 400 bytes of kAccented, so a check that counted bytes
    // would refuse it and fail the row.
    const std::string at_cap = repeat(row.unit, row.max);
    // Not const on purpose: indexing a reply that has no "ok" then gives null, which fails the
    // comparison and prints the reply.
    Json reply = app.invoke(row.command, row.args(at_cap));
    EXPECT_EQ(reply["ok"], true) << reply.dump().substr(0, 300);
    // The search is for the raw UTF-8 bytes, so a store that wrote the accented letter as a JSON
    // escape would not match.
    if (row.kept) EXPECT_NE(read_text(row.file).find(at_cap), std::string::npos) << row.file.filename();
  }
}

}  // namespace
}  // namespace hk
