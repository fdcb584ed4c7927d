// End to end through the browser host: notes on a task, a session and a folder, ticked,
// moved and copied, a pasted picture, and everything still there after a restart; every
// refusal sentence of the note and image commands as the page receives it; and a store that
// survives the process being killed in the middle of note edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "support/app_process.h"
#include "support/temp_home.h"
#include "support/waiting.h"
#include "tasks/task_records.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using hk::testing::AppProcess;
using hk::testing::ok;
using hk::testing::read_text;
using hk::testing::TempHome;
using hk::testing::write_text;

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20);

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int held = 0;
  for (unsigned char c : bytes) {
    bits = (bits << 8) | c;
    held += 8;
    while (held >= 6) {
      held -= 6;
      out += kAlphabet[(bits >> held) & 63];
    }
  }
  if (held > 0) out += kAlphabet[(bits << (6 - held)) & 63];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

// The value of a call that must work.
TEST(NotesThroughTheBrowserHost, NotesAndAPastedPictureOutliveARestart) {
  TempHome home;
  fs::path project = home.root() / "proj";
  fs::create_directories(project);
  write_text(home.config() / "tasks.json",
             to_compact(Json{{"tasks", Json::array({Json{{"id", "hk-e2e-1"}, {"project", project.string()},
                                                         {"cwd", project.string()}, {"state", "done"}}})}}));
  const std::string folder = "folder:" + project.string();
  const std::string session = "session:claude:abc-1";
  Json before;
  std::string image;
  {
    AppProcess app;
    Json on_task = ok(app, "add_note", {{"owner", "hk-e2e-1"}, {"kind", "text"}, {"md", "  Check the logs \n"}});
    EXPECT_EQ(on_task["md"], "Check the logs");
    Json on_session = ok(app, "add_note", {{"owner", session}, {"kind", "link"}, {"md", "https://example.com"}});
    Json on_folder = ok(app, "add_note", {{"owner", folder}, {"kind", "text"}, {"md", "Folder note"}});
    EXPECT_EQ(on_session["order"], 1);

    // Ticking reaches the page as a change event with the whole store.
    auto events = app.events("main", 1, 20s, [&] {
      EXPECT_EQ(ok(app, "set_note_checked", {{"ids", {on_task["id"], on_folder["id"]}}, {"checked", true}}), Json());
    }, "tasks://changed");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["payload"]["notes"][0]["checked"], true);
    EXPECT_EQ(events[0]["payload"]["notes"][1]["checked"], false);
    EXPECT_EQ(events[0]["payload"]["version"], 4);

    Json moved = ok(app, "move_note", {{"id", on_task["id"]}, {"owner", session}, {"copy", false}});
    EXPECT_EQ(moved["id"], on_task["id"]);
    EXPECT_EQ(moved["owner"], session);
    EXPECT_EQ(moved["checked"], false);
    EXPECT_EQ(moved["order"], 2);
    Json copied = ok(app, "move_note", {{"id", on_folder["id"]}, {"owner", "hk-e2e-1"}, {"copy", true}});
    EXPECT_NE(copied["id"], on_folder["id"]);
    EXPECT_EQ(copied["md"], "Folder note");
    EXPECT_EQ(copied["checked"], false);

    image = ok(app, "save_note_image", {{"data", "data:image/png;base64," + base64(kPng)}}).get<std::string>();
    EXPECT_EQ(fs::path(image).parent_path(), home.config() / "notes");
    EXPECT_TRUE(fs::path(image).filename().string().starts_with("img-"));
    Json picture = ok(app, "add_note", {{"owner", "hk-e2e-1"}, {"kind", "image"}, {"md", "![pasted](" + image + ")"}});
    EXPECT_EQ(picture["order"], 2);
    ok(app, "update_note", {{"id", on_session["id"]}, {"md", "https://example.org"}});

    before = ok(app, "get_tasks", Json::object());
    ASSERT_EQ(before["notes"].size(), 5u);
    EXPECT_EQ(before["notes"][2]["checked"], true);  // the copied folder note keeps its tick
  }

  AppProcess again;
  Json after = ok(again, "get_tasks", Json::object());
  EXPECT_EQ(after["version"], 0);
  EXPECT_EQ(after["notes"], before["notes"]);
  EXPECT_EQ(after["tasks"], before["tasks"]);
  EXPECT_EQ(after["settings"], before["settings"]);
  EXPECT_EQ(read_text(image), kPng);
  // The file holds what the page was shown.
  auto file = parse_tasks_file(read_text(home.config() / "tasks.json"));
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(tasks_view_json(TasksView{0, file->settings, file->tasks, file->dismissed, file->notes}), after);

  // Deleting the picture's note takes the picture with it.
  ok(again, "delete_note", {{"id", after["notes"][4]["id"]}});
  EXPECT_FALSE(fs::exists(image));
}

TEST(NotesThroughTheBrowserHost, EveryRefusalReachesThePageAsItsSentence) {
  TempHome home;
  Json notes = Json::array();
  for (int i = 0; i < 2000; ++i) notes.push_back(Json{{"id", "n-" + std::to_string(i)}, {"owner", "folder:/p"}, {"md", "x"}});
  write_text(home.config() / "tasks.json", to_compact(Json{{"tasks", Json::array({Json{{"id", "hk-e2e-1"}}})},
                                                           {"notes", notes}}));
  std::string too_big = kPng;
  too_big.resize(10'485'761, '\0');
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  };
  const Case cases[] = {
      {"add_note", {{"owner", "hk-e2e-1"}, {"kind", "text"}, {"md", " \n "}}, "Write the note first"},
      {"add_note", {{"owner", "hk-e2e-1"}, {"kind", "text"}, {"md", std::string(20001, 'x')}},
       "A note can be up to 20000 characters"},
      {"update_note", {{"id", "n-1"}, {"md", ""}}, "Write the note first"},
      {"add_note", {{"owner", "hk-e2e-1"}, {"kind", "video"}, {"md", "x"}}, "Unknown note kind video"},
      {"add_note", {{"owner", "folder:relative"}, {"kind", "text"}, {"md", "x"}}, "This card cannot have notes"},
      {"move_note", {{"id", "n-1"}, {"owner", "hk-gone"}, {"copy", false}}, "This card cannot have notes"},
      {"add_note", {{"owner", "hk-e2e-1"}, {"kind", "text"}, {"md", "x"}}, "Harborkit keeps at most 2000 notes"},
      {"move_note", {{"id", "n-1"}, {"owner", "hk-e2e-1"}, {"copy", true}}, "Harborkit keeps at most 2000 notes"},
      {"update_note", {{"id", "n-gone"}, {"md", "x"}}, "This note no longer exists"},
      {"delete_note", {{"id", "n-gone"}}, "This note no longer exists"},
      {"move_note", {{"id", "n-gone"}, {"owner", "hk-e2e-1"}, {"copy", false}}, "This note no longer exists"},
      {"save_note_image", {{"data", "data:image/png;base64,"}}, "Only PNG, JPEG, GIF and WebP images can be added"},
      {"save_note_image", {{"data", base64("GIF88a;;;")}}, "Only PNG, JPEG, GIF and WebP images can be added"},
      {"save_note_image", {{"data", "iVBO*"}}, "This image could not be read"},
      {"save_note_image", {{"data", base64(too_big)}}, "Images can be up to 10 MB"},
      {"set_task_parent", {{"id", "hk-e2e-1"}, {"parent", "hk-e2e-1"}, {"deps", Json::array()}},
       "It can't be a sub-task of that card"},
      {"set_task_parent", {{"id", "hk-gone"}, {"parent", nullptr}, {"deps", Json::array()}},
       "This task no longer exists"},
  };
  AppProcess app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd + ": " + c.error);
    Json reply = app.invoke(c.cmd, c.args);
    EXPECT_EQ(reply["ok"], false) << reply.dump().substr(0, 300);
    EXPECT_EQ(reply["error"], c.error);
  }
  // Nothing was saved by a refusal.
  EXPECT_EQ(ok(app, "get_tasks", Json::object())["version"], 0);
  EXPECT_FALSE(fs::exists(home.config() / "notes"));
}

// One note edit and how the store must look once it has been answered.
// True once the editor recorded a failure (it stops sending then).
bool failure_seen(std::mutex& m, const std::string& failure) {
  std::lock_guard lock(m);
  return !failure.empty();
}

struct Edit {
  std::string cmd;
  Json args;
  std::string id;  // the note it changes; empty for a new note
  std::string md;
  bool checked = false;
};

TEST(NotesThroughTheBrowserHost, AKilledProcessNeverLeavesABrokenStore) {
  TempHome home;
  const fs::path file = home.config() / "tasks.json";
  std::map<std::string, Note> model;  // every note as its last answered edit left it
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    AppProcess app;
    std::mutex m;  // guards model, in_flight and failure while the editor runs
    std::optional<Edit> in_flight;
    std::string failure;
    std::atomic<int> answered{0}, sent{0};
    std::atomic<std::int64_t> answered_ns{0};  // the time the answered edits took together
    std::thread editor([&] {
      for (int k = 0;; ++k) {
        Edit edit;
        {
          std::lock_guard lock(m);
          const std::string md = "round " + std::to_string(round) + " edit " + std::to_string(k);
          auto it = model.begin();
          if (!model.empty()) std::advance(it, k % model.size());
          if (model.empty() || k % 3 == 0) {
            edit = Edit{"add_note", {{"owner", "folder:/kill"}, {"kind", "text"}, {"md", md}}, "", md, false};
          } else if (k % 3 == 1) {
            edit = Edit{"update_note", {{"id", it->first}, {"md", md}}, it->first, md, it->second.checked};
          } else {
            bool tick = !it->second.checked;
            edit = Edit{"set_note_checked", {{"ids", {it->first}}, {"checked", tick}}, it->first, it->second.md, tick};
          }
          in_flight = edit;
        }
        auto began = std::chrono::steady_clock::now();
        ++sent;
        Json reply = app.invoke(edit.cmd, edit.args);
        std::lock_guard lock(m);
        if (reply["ok"] != true) {
          if (reply.value("error", "") != "no answer") failure = reply.dump();
          return;  // the process is gone; the edit in flight may or may not have landed
        }
        std::string id = edit.id.empty() ? reply["value"]["id"].get<std::string>() : edit.id;
        Note& note = model[id];
        note.id = id;
        note.md = edit.md;
        note.checked = edit.checked;
        in_flight.reset();
        answered_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began)
                           .count();
        ++answered;
      }
    });
    const int wanted = 3 + round % 7;
    ASSERT_TRUE(testing::eventually([&] { return answered >= wanted; })) << "the edits were not answered";
    // The kill lands at a different point of the next edit each round (before the request
    // arrives, while the store is changed, while the file is written, or after): a share of
    // the time an edit takes on this machine, so a slow machine spreads the kills as well.
    const int next = sent.load();
    ASSERT_TRUE(testing::eventually([&] { return sent > next || failure_seen(m, failure); }));
    const auto per_edit = std::chrono::nanoseconds(answered_ns / std::max(1, answered.load()));
    std::this_thread::sleep_for(per_edit * (round % 10) / 8);
    app.kill_hard();
    editor.join();
    ASSERT_EQ(failure, "");
    ASSERT_GE(answered, wanted);

    auto stored = parse_tasks_file(read_text(file));
    ASSERT_TRUE(stored) << stored.error();
    std::lock_guard lock(m);
    std::map<std::string, Note> on_disk;
    for (const auto& note : stored->notes) on_disk[note.id] = note;
    for (const auto& [id, want] : model) {
      SCOPED_TRACE(id);
      ASSERT_TRUE(on_disk.contains(id));
      const Note& got = on_disk[id];
      // The edit that was cut short may have been written before the kill, or not.
      const bool cut_short = in_flight && in_flight->id == id;
      const bool as_answered = got.md == want.md && got.checked == want.checked;
      const bool as_cut_short = cut_short && got.md == in_flight->md && got.checked == in_flight->checked;
      EXPECT_TRUE(as_answered || as_cut_short) << got.md << " " << got.checked;
    }
    std::size_t unknown = 0;
    for (const auto& [id, got] : on_disk) {
      if (model.contains(id)) continue;
      ++unknown;
      EXPECT_TRUE(in_flight && in_flight->id.empty() && got.md == in_flight->md) << got.md;
    }
    EXPECT_LE(unknown, 1u);
    // The next round starts from what the file holds.
    model = std::move(on_disk);
  }
}

}  // namespace
}  // namespace hk
