/*
 * Tests the shared task store from its ids up to the text it saves and the events it sends. Ids
 * combine a prefix, the time and one counter kept in the store. Saving goes through a writer that
 * reuses text from the previous save, so the central checks compare its output with the plain
 * writers, first on random changes to a bare TasksFile and then through real note commands.
 * Further tests cover files that cannot be read, at start or just before a save. Access to the
 * store goes through lock_tasks, whose lock is held only for short blocks.
 */
#include "tasks/task_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <regex>

#include "core/time.h"
#include "platform/testing/fake_host.h"
#include "tasks/notes.h"
#include "tasks/store_fixture.h"
#include "tasks/task_commands.h"
#include "support/log_capture.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using hk::testing::LoadedStore;
using hk::testing::read_text;
using hk::testing::write_text;

// Reverses to_base36 so that a test can read the time inside an id. Each digit multiplies the
// value so far by 36: "10" gives 1 * 36 + 0 = 36. Digits sort before lowercase letters in ASCII,
// which makes the comparison with '9' enough to tell them apart; other characters must not be
// passed.
std::uint64_t from_base36(const std::string& text) {
  std::uint64_t value = 0;
  for (char c : text) value = value * 36 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  return value;
}

TEST(TaskIds, Base36IsMostSignificantFirst) {
  // 35 is the largest single digit and 36 the first value with two. The largest 64-bit value
  // checks that thirteen digits fit.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"}, {35, "z"}, {36, "10"}, {1700000000000, "loyw3v28"}, {UINT64_MAX, "3w5e11264sgsf"}};
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(to_base36(value), text);
  }
}

TEST(TaskIds, EveryKindOfIdTakesTheNextValueOfTheOneCounter) {
  LoadedStore loaded;
  // The clock is read before and after the ids are made, so the time inside each id can be checked
  // against a range without fixing the clock.
  const std::int64_t before = now_ms();
  std::string task, note, image;
  {
    auto store = lock_tasks();
    task = next_id(*store, "hk");
    note = next_id(*store, "n");
    image = next_id(*store, "img");
    // Three calls with three prefixes leave the counter at 3; separate counters for each prefix
    // would not.
    EXPECT_EQ(store->id_counter, 3u);
  }
  const std::int64_t after = now_ms();
  std::smatch m;
  // The middle group is the time in base 36 and the last one the counter in decimal.
  const std::regex form(R"(^(hk|n|img)-([0-9a-z]+)-(\d+)$)");
  int n = 1;
  for (const std::string& id : {task, note, image}) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(std::regex_match(id, m, form));
    // The loop visits the ids in the order they were made, so their endings must be 1, 2 and 3.
    EXPECT_EQ(m[3], std::to_string(n++));
    auto time = static_cast<std::int64_t>(from_base36(m[2]));
    EXPECT_GE(time, before);
    EXPECT_LE(time, after);
  }
  EXPECT_EQ(task.substr(0, 3), "hk-");
  EXPECT_EQ(note.substr(0, 2), "n-");
  EXPECT_EQ(image.substr(0, 4), "img-");
}

TEST(TaskIds, PlainIdsAndSessionKeys) {
  struct Case {
    std::string text;
    bool plain, key;
  };
  // A plain id has at most 80 ASCII letters, digits, hyphens or underscores. A session key is one
  // of the lowercase prefixes claude, codex or task, a colon and a plain id. The limit of 80
  // applies to the part after the colon, and a second colon is refused because it cannot occur in
  // a plain id.
  const Case cases[] = {
      {std::string(80, 'a'), true, false},
      {std::string(81, 'a'), false, false},
      {"", false, false},
      {".", false, false},
      {"caf\xc3\xa9", false, false},
      {"A-z_09", true, false},
      {"claude:abc-1", false, true},
      {"codex:X_2", false, true},
      {"task:hk-1-2", false, true},
      {"claude:", false, false},
      {"session:abc", false, false},
      {"Claude:abc", false, false},
      {"claude:" + std::string(80, 'x'), false, true},
      {"claude:" + std::string(81, 'x'), false, false},
      {"claude:a:b", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_plain_id(c.text), c.plain);
    EXPECT_EQ(is_session_key(c.text), c.key);
  }
}

TEST(TaskStore, DepsAreDoneWhenEveryNamedTaskThatExistsIsDone) {
  std::vector<Task> tasks(2);
  tasks[0].id = "a";
  tasks[0].state = "done";
  tasks[1].id = "b";
  EXPECT_TRUE(deps_done(tasks, {}));
  // A dependency that names no existing task does not hold anything back, so removing a task
  // cannot block those that waited for it.
  EXPECT_TRUE(deps_done(tasks, {"a", "nobody"}));
  // Ended is not the same as done: failed and stopped tasks keep their dependents waiting too.
  for (const char* state : {"queued", "running", "plan", "failed", "stopped", ""}) {
    SCOPED_TRACE(state);
    tasks[1].state = state;
    EXPECT_FALSE(deps_done(tasks, {"a", "b"}));
  }
}

TEST(TaskStore, GetTaskCopiesOrSaysTheTaskIsGone) {
  LoadedStore loaded(hk::testing::tasks_json_with({{"hk-a-1", "queued"}}));
  auto task = get_task("hk-a-1");
  ASSERT_TRUE(task) << task.error();
  EXPECT_EQ(task->state, "queued");
  // Compares the whole result, so both the failure and its exact wording are fixed.
  EXPECT_EQ(get_task("hk-a-2"), (std::expected<Task, std::string>(std::unexpected("This task no longer exists"))));
}

TEST(TaskStore, GetTasksAnswersTheViewAndLeavesTheVersion) {
  LoadedStore loaded(hk::testing::tasks_json_with({{"hk-a-1", ""}}));
  // One save takes the version from 0 to 1, and the two reads that follow must leave it there.
  save_tasks();
  auto first = get_tasks();
  auto second = get_tasks();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ((*first)["version"], 1);
  // The view has version and saveError in addition to what the file holds, and its key order is
  // fixed as well.
  std::vector<std::string> keys;
  for (auto it = first->begin(); it != first->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "settings", "tasks", "dismissed", "notes", "saveError"}));
  EXPECT_EQ((*first)["saveError"], Json(nullptr));
  EXPECT_EQ((*first)["tasks"][0]["id"], "hk-a-1");
}

TEST(TasksFile, IsWrittenByteForByte) {
  LoadedStore loaded;
  {
    // The task mixes set and unset fields on purpose: unset optional ones must appear as null and
    // empty lists as [], not be left out.
    auto store = lock_tasks();
    Task t;
    t.id = "hk-1-1";
    t.project = "/p";
    t.cwd = "/p";
    t.agent = "claude";
    t.prompt = "Line one\n\"two\"";
    t.title = "Line one";
    t.deps = {"hk-0-1"};
    t.state = "queued";
    t.phase = "work";
    t.created = 5;
    t.updated = 6;
    t.exit = -1;
    store->tasks.push_back(t);
    store->dismissed = {"claude:x"};
    store->notes.push_back(Note{"n-1-2", "folder:/p", "text", "caf\xc3\xa9", true, false, 7, 1});
    store->settings.claude_mode = "acceptEdits";
  }
  save_tasks();
  EXPECT_EQ(read_text(loaded.file()), R"({
  "settings": {
    "auto": true,
    "claudeMode": "acceptEdits"
  },
  "tasks": [
    {
      "id": "hk-1-1",
      "project": "/p",
      "cwd": "/p",
      "agent": "claude",
      "prompt": "Line one\n\"two\"",
      "title": "Line one",
      "planFirst": false,
      "worktree": null,
      "branch": null,
      "base": null,
      "deps": [
        "hk-0-1"
      ],
      "state": "queued",
      "phase": "work",
      "session": null,
      "runs": 0,
      "created": 5,
      "updated": 6,
      "started": null,
      "exit": -1,
      "error": null,
      "denied": 0,
      "deniedTools": [],
      "result": null,
      "plan": null,
      "queued": [],
      "pid": null,
      "parent": null,
      "images": [],
      "steer": [],
      "steerRead": 0,
      "hold": false
    }
  ],
  "dismissed": [
    "claude:x"
  ],
  "notes": [
    {
      "id": "n-1-2",
      "owner": "folder:/p",
      "kind": "text",
      "md": "café",
      "checked": true,
      "sent": false,
      "created": 7,
      "order": 1
    }
  ]
})");
}

// The writer that reuses pieces must give the plain writers' texts (the file's and the
// view's) after any sequence of changes: additions, edits, removals, reordering, repeated ids
// and awkward characters.
TEST(TasksFile, ReusedPiecesGiveThePlainWritersText) {
  // The fixed seed repeats the same sequence of changes in each run, so a failing step number can
  // be reproduced.
  std::mt19937 rng(17);
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  const std::string texts[] = {"", "plain", "line\nbreak", "tab\tand \"quote\"", "\x01\x1f control",
                               "ünïcödé ✓", "back\\slash", std::string(300, 'x')};
  TasksFile file;
  // One writer serves all steps. Pieces kept from earlier steps are what could go stale, so a new
  // writer for each step would test nothing of the reuse.
  TasksFileWriter writer;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    // Places of notes ticked in this step alone, for the writer told of its edits.
    std::vector<std::size_t> edited;
    switch (pick(7)) {
      case 0: {
        Task t;
        // Only 30 different ids are drawn, so several tasks soon share one. Pieces looked up by id
        // alone would then return the wrong record's text.
        t.id = "hk-" + std::to_string(pick(30));
        t.prompt = texts[pick(8)];
        if (pick(2)) t.worktree = texts[pick(8)];
        if (pick(2)) t.deps.push_back(texts[pick(8)]);
        // The added 1 lets the position be the end of the list, and keeps pick from dividing by
        // zero while the list is empty.
        file.tasks.insert(file.tasks.begin() + pick(static_cast<int>(file.tasks.size()) + 1), t);
        break;
      }
      case 1:
        if (!file.tasks.empty()) file.tasks[pick(static_cast<int>(file.tasks.size()))].runs += 1;
        break;
      case 2:
        if (!file.tasks.empty()) file.tasks.erase(file.tasks.begin() + pick(static_cast<int>(file.tasks.size())));
        break;
      case 3:
        file.notes.push_back(Note{"n-" + std::to_string(pick(40)), "folder:/", "text", texts[pick(8)],
                                  pick(2) == 1, false, pick(1000), pick(9)});
        break;
      case 4:
        // Both rounds may pick the same note, so the list of edited places can contain a
        // duplicate, which the writer has to cope with.
        for (int n = 0; n < 2 && !file.notes.empty(); ++n) {
          edited.push_back(static_cast<std::size_t>(pick(static_cast<int>(file.notes.size()))));
          file.notes[edited.back()].checked ^= true;
          if (pick(2) == 1) file.notes[edited.back()].md = texts[pick(8)];
        }
        break;
      case 5:
        if (!file.notes.empty()) file.notes.erase(file.notes.begin() + pick(static_cast<int>(file.notes.size())));
        break;
      default:
        // Shuffling moves notes without changing them, so a piece has to follow its record and not
        // its position.
        std::shuffle(file.notes.begin(), file.notes.end(), rng);
        if (pick(3) == 0) file.dismissed.push_back("claude:" + std::to_string(step));
        file.settings.auto_start = pick(2) == 1;
    }
    // The shortcut may be used only when nothing but the listed notes has changed since the
    // writer's last text. That holds here because a step makes one kind of change and the previous
    // step ended with up-to-date text.
    if (edited.empty()) {
      ASSERT_EQ(writer.text(file.settings, file.tasks, file.dismissed, file.notes), tasks_file_text(file));
    } else {
      std::string joined;
      for (auto part : writer.pieces_after_note_edits(file.settings, file.tasks, file.dismissed, file.notes, edited)) {
        joined += part;
      }
      ASSERT_EQ(joined, tasks_file_text(file));
    }
    // The version's digits grow now and then, as a long session's do.
    const auto version = static_cast<std::uint64_t>(step * step);
    std::optional<std::string> save_error;
    if (pick(4) == 0) save_error = "The change is kept in the app only: \"x\" " + std::to_string(step);
    // A save joins the pieces the file's text just found (or patches the view it gave back
    // before); other callers look each record up.
    const std::string expected = to_compact(
        tasks_view_json(TasksView{version, file.settings, file.tasks, file.dismissed, file.notes, save_error}));
    // view_text_after_text relies on the file text made just above from the same content. About a
    // third of the steps use view_text instead, which does not depend on that order.
    std::string view = pick(3) != 0
                           ? writer.view_text_after_text(version, file.settings, file.tasks, file.dismissed,
                                                         file.notes, save_error)
                           : writer.view_text(version, file.settings, file.tasks, file.dismissed, file.notes, save_error);
    ASSERT_EQ(view, expected);
    // The string is usually handed back for patching, but about one time in six it is kept, so the
    // writer must also manage without its previous view.
    if (pick(6) != 0) writer.give_back(std::move(view));
  }
}

TEST(TasksFile, ABrokenFileIsSetAsideAtStart) {
  struct Case {
    const char* name;
    // A function and not plain bytes, because a pipe, a folder and a link cannot be made by
    // writing text.
    std::function<void(const fs::path&)> make;
    const char* reason;
  };
  // The inner lambda copies bytes, since the outer parameter is gone by the time the case runs.
  auto text = [](std::string bytes) { return [bytes](const fs::path& p) { write_text(p, bytes); }; };
  const Case cases[] = {
      {"repeated key", text(R"({"notes": [{"id": "a", "md": "x", "md": "y"}]})"), "duplicate field `md`"},
      {"wrong type", text(R"({"notes": [{"checked": "yes"}]})"), "invalid type: string \"yes\", expected a boolean"},
      {"not UTF-8", text("{\"dismissed\": [\"\xc3\x28\"]}"), "it is not UTF-8 text"},
      {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file"},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }, "it is not a regular file"},
      {"a dangling link", [](const fs::path& p) { fs::create_symlink("nowhere.json", p); },
       "it is a link to a file that does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hk::testing::TempHome home;
    fs::path dir = home.root() / "cfg";
    fs::create_directories(dir);
    c.make(dir / "tasks.json");
    hk::testing::capture_log();
    restore_task_store(dir, home.home());
    std::string log = hk::testing::captured_log();
    EXPECT_NE(log.find("tasks: " + (dir / "tasks.json").string() + " could not be read (" + c.reason +
                       "), starting empty"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("tasks: kept the unreadable file as " + (dir / "tasks.json").string() + ".broken-"),
              std::string::npos)
        << log;
    // symlink_status looks at the link itself. Following it would report a dangling link as absent
    // even if it had been left in place.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tasks.json")));
    EXPECT_TRUE(lock_tasks()->notes.empty());
    *lock_tasks() = TaskStore{};
  }
}

TEST(TasksFile, AFileThatTurnsUnreadableIsSetAsideBeforeTheNextSave) {
  LoadedStore loaded(hk::testing::tasks_json_with({{"hk-a-1", ""}}));
  struct Case {
    const char* name;
    std::string bytes;
    bool set_aside;
  };
  // The rows run in order on one store and one folder. Only content that cannot be parsed is kept
  // aside; a readable edit from outside is simply overwritten.
  const Case cases[] = {
      {"broken by hand", "{\"tasks\": [", true},
      {"edited by hand but readable", "{\"tasks\": []}", false},
      {"nothing changed", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what an earlier row set aside, so the count below belongs to this row alone.
    for (const auto& e : fs::directory_iterator(loaded.dir)) {
      if (e.path().filename().string().find(".broken-") != std::string::npos) fs::remove(e.path());
    }
    if (!c.bytes.empty()) write_text(loaded.file(), c.bytes);
    hk::testing::capture_log();
    save_tasks();
    std::string log = hk::testing::captured_log();
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(loaded.dir)) {
      if (e.path().filename().string().starts_with("tasks.json.broken-")) aside.push_back(e.path());
    }
    ASSERT_EQ(aside.size(), c.set_aside ? 1u : 0u) << log;
    if (c.set_aside) {
      EXPECT_EQ(read_text(aside[0]), c.bytes);
      EXPECT_NE(log.find("tasks: " + loaded.file().string() + " was changed outside the app and could not be read ("),
                std::string::npos)
          << log;
    }
    // The store's own content is written in every case.
    auto file = parse_tasks_file(read_text(loaded.file()));
    ASSERT_TRUE(file) << file.error();
    // The second row wrote a file with no tasks, so finding one here shows that the store won over
    // the edit.
    ASSERT_EQ(file->tasks.size(), 1u);
  }
}

// A note command's save makes only the edited notes' text again when nothing else held the
// store since the last save; whatever came between, the file and the event show the whole
// store as it is.
TEST(TaskStore, SavesAfterNoteEditsShowTheWholeStore) {
  LoadedStore loaded(hk::testing::tasks_json_with({{"hk-a-1", ""}, {"hk-b-2", ""}}));
  hk::testing::FakeHost fake;
  set_host(&fake);
  {
    auto store = lock_tasks();
    for (int i = 0; i < 6; ++i) {
      // Notes alternate between the two tasks, even numbers on hk-b-2 and odd ones on hk-a-1, so a
      // move can really change the owner.
      store->notes.push_back(Note{"n-1-" + std::to_string(i), i % 2 ? "hk-a-1" : "hk-b-2", "text", "x", false, false, i, i});
    }
  }
  save_tasks();
  // What may happen between two note commands: nothing, a read, or a change saved later.
  const std::vector<std::function<void()>> between = {
      [] {},
      [] { (void)get_task("hk-a-1"); },
      [] { lock_tasks()->tasks[0].runs += 1; },
      [] { lock_tasks()->notes[4].md += "y"; },
      [] { lock_tasks()->dismissed.push_back("claude:z"); },
  };
  // The kinds of interruption repeat every 5 steps and the commands every 3, so 15 steps pair each
  // with each; 40 steps pass through all pairs more than twice.
  for (std::size_t step = 0; step < 40; ++step) {
    SCOPED_TRACE(step);
    // Some of these change the store without saving. The note command that follows must then write
    // that change too, not just the text of its own note.
    between[step % between.size()]();
    const std::string id = "n-1-" + std::to_string(step % 6);
    switch (step % 3) {
      case 0:
        // Here the step is a multiple of 3, so id is n-1-0 or n-1-3 and never equals n-1-5: two
        // different notes are edited at once.
        ASSERT_TRUE(set_note_checked({id, "n-1-5"}, step % 2 == 0));
        break;
      case 1:
        ASSERT_TRUE(update_note(id, "note " + std::to_string(step)));
        break;
      default:
        ASSERT_TRUE(move_note(id, step % 2 ? "hk-a-1" : "folder:/tmp", false));
    }
    // The view is copied under the lock and compared after it is released, with the plain writers
    // as the reference.
    TasksView view;
    {
      auto store = lock_tasks();
      view = tasks_view(*store);
    }
    ASSERT_EQ(read_text(loaded.file()), tasks_file_text(TasksFile{view.settings, view.tasks, view.dismissed, view.notes}));
    // The latest event must match as well, since the file and the event are separate texts that
    // could go stale independently.
    ASSERT_EQ(fake.emitted().back().payload, tasks_view_json(view));
  }
  set_host(nullptr);
}

TEST(TaskStore, TheEventCarriesTheWholeViewToMainOnly) {
  LoadedStore loaded(hk::testing::tasks_json_with({{"hk-a-1", ""}}));
  hk::testing::FakeHost fake;
  set_host(&fake);
  {
    auto store = lock_tasks();
    store->notes.push_back(Note{"n-1-1", "hk-a-1", "text", "x", false, false, 1, 1});
  }
  save_tasks();
  save_tasks();
  auto events = fake.emitted();
  ASSERT_EQ(events.size(), 2u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].label, "main");
    EXPECT_EQ(events[i].event, "tasks://changed");
    // The store starts at version 0, so the two saves send 1 and 2. The second one changes nothing
    // and still sends its event.
    EXPECT_EQ(events[i].payload["version"], i + 1);
  }
  TasksView view;
  {
    auto store = lock_tasks();
    view = tasks_view(*store);
  }
  // The second event must equal the view built afresh, which shows that it carries the full
  // content and not a difference from the first.
  EXPECT_EQ(events[1].payload, tasks_view_json(view));
  EXPECT_EQ(events[1].payload["notes"][0]["md"], "x");
  // Clears the global pointer before the local fake goes out of scope.
  set_host(nullptr);
}

}  // namespace
}  // namespace hk
