#include "tasks/notes.h"

#include <gtest/gtest.h>

#include "tasks/store_fixture.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using hk::testing::LoadedStore;
using hk::testing::read_text;
using hk::testing::tasks_json_with;
using hk::testing::write_text;

CommandResult refused(const std::string& text) { return std::unexpected(text); }

Note added(const CommandResult& r) {
  EXPECT_TRUE(r) << r.error();
  Note n;
  n.id = (*r)["id"];
  n.owner = (*r)["owner"];
  n.kind = (*r)["kind"];
  n.md = (*r)["md"];
  n.checked = (*r)["checked"];
  n.sent = (*r)["sent"];
  n.created = (*r)["created"];
  n.order = (*r)["order"];
  return n;
}

std::vector<Note> stored_notes() { return lock_tasks()->notes; }

Note stored(const std::string& id) {
  for (const auto& n : stored_notes()) {
    if (n.id == id) return n;
  }
  ADD_FAILURE() << "no note " << id;
  return {};
}

TEST(Notes, OwnerForms) {
  std::vector<Task> tasks(1);
  tasks[0].id = "hk-a-1";
  struct Case {
    std::string owner;
    bool valid;
  };
  const Case cases[] = {
      {"hk-a-1", true},
      {"hk-a-2", false},
      {"folder:/", true},
      {"folder:/home/me/project", true},
      {"folder:", false},
      {"folder:relative/path", false},
      {"folder:/" + std::string(1023, 'a'), true},
      {"folder:/" + std::string(1024, 'a'), false},
      {std::string("folder:/a\0b", 11), false},
      {"session:claude:abc-1", true},
      {"session:codex:X_2", true},
      {"session:task:t1", false},
      {"session:claude:", false},
      {"session:Claude:a", false},
      {"session:", false},
      {"claude:abc", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    EXPECT_EQ(is_valid_owner(c.owner, tasks), c.valid);
  }
}

TEST(Notes, AddNoteChecksTextKindOwnerAndCountInThisOrder) {
  LoadedStore loaded(tasks_json_with({{"hk-a-1", ""}}));
  const std::string file_before = read_text(loaded.file());
  const std::string long_text(20001, 'x');
  struct Case {
    std::string owner, kind, md, error;
  };
  const Case cases[] = {
      {"nobody", "video", " \n\t ", "Write the note first"},
      {"nobody", "video", "", "Write the note first"},
      {"nobody", "video", long_text, "A note can be up to 20000 characters"},
      {"nobody", "video", "hi", "Unknown note kind video"},
      {"nobody", "Text", "hi", "Unknown note kind Text"},
      {"nobody", "text", "hi", "This card cannot have notes"},
      {"folder:relative", "text", "hi", "This card cannot have notes"},
      {"session:task:hk-a-1", "link", "hi", "This card cannot have notes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + " / " + c.owner);
    EXPECT_EQ(add_note(c.owner, c.kind, c.md), refused(c.error));
  }
  // Refusals save nothing.
  EXPECT_EQ(loaded.version(), 0u);
  EXPECT_EQ(read_text(loaded.file()), file_before);
}

TEST(Notes, TextIsTrimmedAndCountedInCharacters) {
  LoadedStore loaded(tasks_json_with({{"hk-a-1", ""}}));
  Note n = added(add_note("hk-a-1", "text", " \u00a0 hello\n\u3000"));
  EXPECT_EQ(n.md, "hello");
  std::string exact;
  for (int i = 0; i < 20000; ++i) exact += "\xc3\xa9";  // é: two bytes, one character
  EXPECT_TRUE(add_note("hk-a-1", "text", exact));
  EXPECT_EQ(add_note("hk-a-1", "text", exact + "e"), refused("A note can be up to 20000 characters"));
  EXPECT_EQ(update_note(n.id, "  "), refused("Write the note first"));
  EXPECT_EQ(update_note(n.id, exact + "e"), refused("A note can be up to 20000 characters"));
}

TEST(Notes, ANewNoteIsSavedWithEveryField) {
  LoadedStore loaded(tasks_json_with({{"hk-a-1", ""}}));
  Note n = added(add_note("session:claude:abc-1", "link", "https://example.com"));
  EXPECT_TRUE(n.id.starts_with("n-")) << n.id;
  EXPECT_EQ(n.owner, "session:claude:abc-1");
  EXPECT_EQ(n.kind, "link");
  EXPECT_FALSE(n.checked);
  EXPECT_FALSE(n.sent);
  EXPECT_GT(n.created, 0);
  EXPECT_EQ(n.order, 1);
  EXPECT_EQ(loaded.version(), 1u);
  auto file = parse_tasks_file(read_text(loaded.file()));
  ASSERT_TRUE(file) << file.error();
  ASSERT_EQ(file->notes.size(), 1u);
  EXPECT_EQ(file->notes[0], n);
}

TEST(Notes, OrdersGoAfterTheOwnersLastAndAreNeverRenumbered) {
  LoadedStore loaded(R"({"notes": [
    {"id": "a", "owner": "folder:/p", "md": "a", "order": 1},
    {"id": "b", "owner": "folder:/p", "md": "b", "order": 2},
    {"id": "c", "owner": "folder:/p", "md": "c", "order": 7},
    {"id": "d", "owner": "folder:/q", "md": "d", "order": 40}
  ]})");
  EXPECT_EQ(added(add_note("folder:/p", "text", "x")).order, 8);
  EXPECT_EQ(added(add_note("folder:/r", "text", "x")).order, 1);
  ASSERT_TRUE(delete_note("c"));
  auto last = stored_notes().back();
  ASSERT_TRUE(delete_note(last.id));  // the one with order 1 of /r
  ASSERT_TRUE(delete_note(stored_notes().back().id));  // order 8 of /p
  EXPECT_EQ(added(add_note("folder:/p", "text", "x")).order, 3);
  // Moving a note to its own owner puts it at the end.
  Note moved = added(move_note("a", "folder:/p", false));
  EXPECT_EQ(moved.order, 4);
  // The other notes keep their place in the list.
  std::vector<std::string> ids;
  for (const auto& n : stored_notes()) ids.push_back(n.id);
  EXPECT_EQ(ids[0], "a");
  EXPECT_EQ(ids[1], "b");
  EXPECT_EQ(ids[2], "d");
}

TEST(Notes, MovingUnticksAndCopyingLeavesTheOriginal) {
  LoadedStore loaded(R"j({"tasks": [{"id": "hk-a-1"}], "notes": [
    {"id": "t", "owner": "hk-a-1", "kind": "image", "md": "![](x)", "checked": true, "sent": true, "created": 3, "order": 5}
  ]})j");
  Note copy = added(move_note("t", "folder:/p", true));
  EXPECT_NE(copy.id, "t");
  EXPECT_EQ(copy.owner, "folder:/p");
  EXPECT_EQ(copy.kind, "image");
  EXPECT_EQ(copy.md, "![](x)");
  EXPECT_FALSE(copy.checked);
  EXPECT_FALSE(copy.sent);
  EXPECT_EQ(copy.order, 1);
  EXPECT_NE(copy.created, 3);
  Note original = stored("t");
  EXPECT_TRUE(original.checked);
  EXPECT_TRUE(original.sent);
  EXPECT_EQ(original.owner, "hk-a-1");

  Note moved = added(move_note("t", "session:codex:s1", false));
  EXPECT_EQ(moved.id, "t");
  EXPECT_EQ(moved.owner, "session:codex:s1");
  EXPECT_FALSE(moved.checked);
  EXPECT_FALSE(moved.sent);
  EXPECT_EQ(moved.created, 3);
  EXPECT_EQ(moved.order, 1);
  EXPECT_EQ(stored("t"), moved);
  EXPECT_EQ(loaded.version(), 2u);
}

TEST(Notes, UnknownNotesAndOwners) {
  LoadedStore loaded(R"({"notes": [{"id": "a", "owner": "folder:/p", "md": "a"}]})");
  EXPECT_EQ(update_note("zz", "x"), refused("This note no longer exists"));
  EXPECT_EQ(delete_note("zz"), refused("This note no longer exists"));
  EXPECT_EQ(move_note("zz", "folder:/p", false), refused("This note no longer exists"));
  // The owner is checked before the note is looked for.
  EXPECT_EQ(move_note("zz", "folder:x", true), refused("This card cannot have notes"));
  EXPECT_EQ(move_note("a", "hk-gone", false), refused("This card cannot have notes"));
  EXPECT_EQ(loaded.version(), 0u);
}

TEST(Notes, UpdateChangesOnlyTheText) {
  LoadedStore loaded(R"({"notes": [{"id": "a", "owner": "folder:/p", "kind": "link", "md": "a", "checked": true,
    "sent": true, "created": 9, "order": 4}]})");
  Note before = stored("a");
  Note after = added(update_note("a", "  new text "));
  before.md = "new text";
  EXPECT_EQ(after, before);
  EXPECT_EQ(stored("a"), before);
}

TEST(Notes, TicksChangeOnlyTheNamedNotesAndNamesThatMatchNothingAreRefused) {
  LoadedStore loaded(R"({"notes": [{"id": "a", "md": "a", "sent": true}, {"id": "b", "md": "b"}, {"id": "c", "md": "c"}]})");
  EXPECT_EQ(set_note_checked({"a", "c", "nope"}, true), CommandResult(Json(nullptr)));
  EXPECT_TRUE(stored("a").checked);
  EXPECT_TRUE(stored("a").sent);
  EXPECT_FALSE(stored("b").checked);
  EXPECT_TRUE(stored("c").checked);
  EXPECT_EQ(set_note_checked({"nope"}, false), CommandResult(std::unexpected(std::string("This note no longer exists"))));
  EXPECT_EQ(set_note_checked({"nope", "gone"}, false),
            CommandResult(std::unexpected(std::string("None of these notes exists any more"))));
  EXPECT_EQ(set_note_checked({}, false), CommandResult(std::unexpected(std::string("No note was named"))));
  EXPECT_TRUE(stored("a").checked);
  EXPECT_EQ(loaded.version(), 1u);  // only the call that ticked something saved
  auto file = parse_tasks_file(read_text(loaded.file()));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->notes[2].checked);
}

TEST(Notes, TheStoreKeepsAtMostTwoThousandNotes) {
  Json notes = Json::array();
  for (int i = 0; i < 2000; ++i) notes.push_back(Json{{"id", "n" + std::to_string(i)}, {"owner", "folder:/p"}, {"md", "x"}});
  LoadedStore loaded(to_compact(Json{{"notes", notes}}));
  EXPECT_EQ(add_note("folder:/p", "text", "one more"), refused("Harborkit keeps at most 2000 notes"));
  EXPECT_EQ(move_note("n5", "folder:/q", true), refused("Harborkit keeps at most 2000 notes"));
  EXPECT_EQ(added(move_note("n5", "folder:/q", false)).owner, "folder:/q");
  ASSERT_TRUE(delete_note("n6"));
  EXPECT_TRUE(add_note("folder:/p", "text", "one more"));
  EXPECT_EQ(stored_notes().size(), 2000u);
}

TEST(Notes, LinkTargets) {
  struct Case {
    std::string md;
    std::vector<std::string> targets;
  };
  const Case cases[] = {
      {"![a](/c/notes/img-1.png) and [b]( https://x )", {"/c/notes/img-1.png", "https://x"}},
      {"![a](</c/my notes/img 1.png>)", {"/c/my notes/img 1.png"}},
      {"[empty]()", {""}},
      {"[open](/never/closed", {}},
      {"[angle](<no close", {}},
      {"no links ] ( here", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.md);
    EXPECT_EQ(note_image_links(c.md), c.targets);
  }
}

TEST(Notes, AnImageFileGoesWithTheLastNoteThatUsesIt) {
  LoadedStore loaded(R"({"tasks": [{"id": "hk-a-1"}]})");
  const fs::path dir = loaded.notes_dir();
  auto image = [&](const std::string& name) { return write_text(dir / name, "bytes").string(); };
  const std::string shared = image("img-a-1.png");
  const std::string kept_by_task = image("img-a-2.png");
  const std::string wrong_name = image("picture.png");
  const std::string via_dots = image("img-a-4.png");
  const std::string outside = write_text(loaded.dir / "img-a-3.png", "bytes").string();
  {
    auto store = lock_tasks();
    store->tasks[0].images = {kept_by_task};
  }
  Note first = added(add_note("hk-a-1", "image", "![](" + shared + ")"));
  Note second = added(add_note("folder:/p", "image", "![](<" + shared + ">) ![](" + kept_by_task + ")"));
  Note third = added(add_note("folder:/p", "text", "[a](" + wrong_name + ") [b](" + outside + ") [c](" +
                                                      dir.string() + "/../notes/img-a-4.png)"));

  ASSERT_TRUE(delete_note(first.id));
  EXPECT_TRUE(fs::exists(shared));  // the second note still links to it
  ASSERT_TRUE(delete_note(second.id));
  EXPECT_FALSE(fs::exists(shared));
  EXPECT_TRUE(fs::exists(kept_by_task));  // the task still lists it
  ASSERT_TRUE(delete_note(third.id));
  EXPECT_TRUE(fs::exists(wrong_name));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(via_dots));
  // Deleting a note whose file is already gone is no error.
  Note fourth = added(add_note("folder:/p", "image", "![](" + shared + ")"));
  EXPECT_EQ(delete_note(fourth.id), CommandResult(Json(nullptr)));
  EXPECT_TRUE(stored_notes().empty());
}

}  // namespace
}  // namespace hk
