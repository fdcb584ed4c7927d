/*
 * Calls the program commands by name with JSON arguments and checks the answer together with its
 * effect outside. Effects show up in two places: the fake host keeps its calls as lines of text,
 * and the fake programs leave files in the record folder. CommandHome registers the commands and
 * installs the host, search paths and configuration, so it has to exist before the first call.
 */
#include "programs/program_commands.h"

#include <gtest/gtest.h>

#include "config/config_state.h"
#include "config/settings.h"
#include "core/commands.h"
#include "support/fake_programs.h"
#include "platform/testing/fake_host.h"
#include "programs/known_folders.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;

// Runs a command body directly. An unknown name fails the test and gives an error result, so the
// caller does not go through a null pointer.
CommandResult call(const std::string& name, const Json& args) {
  const CommandBody* body = command_body(name);
  EXPECT_NE(body, nullptr) << name;
  if (!body) return std::unexpected(std::string("no body"));
  return (*body)(Args(args, "main"));
}

struct CommandHome {
  TempHome t;
  testing::FakeHost fake;
  fs::path bin, rec;
  CommandHome() {
    register_program_commands();
    set_host(&fake);
    // Only claude is linked among the agents, so codex must be reported as not found.
    bin = testing::link_fakes(t, "bin", {{"fake-terminal", "fake-terminal"}, {"claude", "claude"}});
    rec = t.root() / "rec";
    fs::create_directories(rec);
    t.set_env("HK_FAKE_DIR", rec.string());
    // The fakes come first, so they win over programs of the same name in the system folders.
    t.set_env("PATH", bin.string() + ":/usr/bin:/bin");
    t.set_env("XDG_DATA_HOME", (t.root() / "data-home").string());
    t.set_env("XDG_DATA_DIRS", (t.root() / "data-sys").string());
    testing::set_login_path(bin.string());
    ConfigValues values;
    values.config.terminal_app = "fake-terminal";
    TrayItem link;
    link.type = "url";
    link.title = "Docs";
    link.url = "https://example.com/docs";
    // This link is the only menu item, so index path [0] runs it and [1] is already past the end.
    values.config.items = {link};
    // The values come from memory while the file starts as an empty object, so a setting found in
    // the file later was stored there by a command.
    values.path = testing::write_text(t.config() / "config.json", "{}");
    install_config_state(values);
  }
  // Clears the host while the fake still exists, since members are destroyed after this body.
  ~CommandHome() { set_host(nullptr); }
};

TEST(ProgramCommands, AgentCommands) {
  CommandHome h;
  auto found = call("agents_found", Json::object({{"fresh", nullptr}}));
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(to_compact(*found), "{\"claude\":\"" + (h.bin / "claude").string() + "\",\"codex\":null}");
  // Agent names are matched with their exact case. The refusal must come before a terminal is
  // started, which the next check confirms.
  EXPECT_EQ(call("install_agent", Json::object({{"agent", "Claude"}})).error(), "unknown agent Claude");
  EXPECT_TRUE(testing::files_like(h.rec, "terminal-", ".argv").empty());
  auto installed = call("install_agent", Json::object({{"agent", "claude"}}));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(installed->is_null());
  // The command may return before the terminal has written its record, so the test waits for the
  // file.
  EXPECT_TRUE(testing::eventually([&] { return testing::files_like(h.rec, "terminal-", ".argv").size() == 1; }));
}

TEST(ProgramCommands, MenuRunCommands) {
  CommandHome h;
  ASSERT_TRUE(call("run_tray_item", Json::object({{"path", Json::array({0})}})));
  EXPECT_EQ(h.fake.calls().back(), "open https://example.com/docs");
  EXPECT_EQ(call("run_tray_item", Json::object({{"path", Json::array({1})}})).error(), "menu item not found");
  // The unknown extra field is not what fails here; the error names the item type.
  auto once = call("run_once", Json::object({{"item", Json::object({{"type", "separator"}, {"extra", 1}})}}));
  EXPECT_EQ(once.error(), "unsupported item type separator");
}

// A failed item says why in a notification when no window shows it; a shown window says it
// itself, so there is no notification then.
TEST(ProgramCommands, AFailedItemNotifiesWhenNoWindowShows) {
  CommandHome h;
  Json failing = Json::object({{"type", "script"}, {"title", "Copy path"},
                               {"command", "echo 'xclip: command not found' >&2; exit 127"}});
  const char* shown_windows[] = {"", "popover", "launcher", "main"};
  for (const char* shown : shown_windows) {
    SCOPED_TRACE(shown);
    // The first pass creates the windows and later passes reuse them. Exactly one is shown in each
    // pass, or none for the empty name.
    for (const char* label : {"main", "popover", "launcher"}) {
      if (!h.fake.has_window(label)) {
        WindowSpec spec;
        spec.label = label;
        ASSERT_TRUE(h.fake.create_window(spec));
      }
      if (std::string(label) == shown) h.fake.show_window(label);
      else h.fake.hide_window(label);
    }
    // The host keeps its calls from all passes, so only those after this count belong to the
    // present one.
    auto before = h.fake.calls().size();
    auto once = call("run_once", Json::object({{"item", failing}}));
    ASSERT_FALSE(once);
    // The login shell may say more before it (its profile runs with the test's short PATH).
    EXPECT_TRUE(once.error().ends_with("xclip: command not found")) << once.error();
    auto calls = h.fake.calls();
    std::vector<std::string> notes;
    for (auto i = before; i < calls.size(); ++i) {
      if (calls[i].starts_with("notify ")) notes.push_back(calls[i]);
    }
    // The first character of the empty name is the terminating zero, so this is false only in the
    // pass without a shown window.
    if (*shown) {
      EXPECT_TRUE(notes.empty());
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_TRUE(notes[0].starts_with("notify Copy path failed: ")) << notes[0];
      EXPECT_TRUE(notes[0].ends_with("xclip: command not found")) << notes[0];
    }
  }
  // A working item sends nothing.
  for (const char* label : {"main", "popover", "launcher"}) h.fake.hide_window(label);
  auto before = h.fake.calls().size();
  ASSERT_TRUE(call("run_tray_item", Json::object({{"path", Json::array({0})}})));
  auto calls = h.fake.calls();
  for (auto i = before; i < calls.size(); ++i) EXPECT_FALSE(calls[i].starts_with("notify ")) << calls[i];
}

TEST(ProgramCommands, FileAndEditorCommands) {
  CommandHome h;
  auto project = h.t.root() / "project";
  testing::write_text(project / "a.txt", "a");
  // The check holds a reference to the local project path, so it is taken out again at the end of
  // the test.
  set_task_folder_check([&](const std::string& f) { return f == project.string(); });
  EXPECT_EQ(call("file_preview", Json::object({{"cwd", "/elsewhere"}, {"path", "a.txt"}})).error(),
            "This folder does not belong to a task");
  auto preview = call("file_preview", Json::object({{"cwd", project.string()}, {"path", "a.txt"}}));
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_TRUE(preview->is_null());  // no thumbnailer in the test's data folders
  ASSERT_TRUE(call("reveal_file", Json::object({{"cwd", project.string()}, {"path", "a.txt:2"}})));
  EXPECT_EQ(h.fake.calls().back(), "reveal " + fs::canonical(project / "a.txt").string());
  EXPECT_EQ(call("open_file", Json::object({{"cwd", project.string()}, {"path", "b.txt"}})).error(),
            "b.txt was not found");
  // The data folders hold no desktop files yet, so no editor can be found.
  EXPECT_EQ(to_compact(*call("list_editors", Json::object())), "{\"current\":null,\"found\":[],\"missing\":null}");
  // An empty answer stands for a dialog that was closed without a choice, and the command gives
  // null instead of an error.
  h.fake.push_dialog_answer(std::nullopt);
  EXPECT_TRUE(call("pick_editor", Json::object())->is_null());
  h.fake.push_dialog_answer(project);
  EXPECT_EQ(*call("pick_folder", Json::object()), Json(project.string()));
  set_task_folder_check(nullptr);
}

TEST(ProgramCommands, SetEditorStoresOnlyInstalledEditors) {
  CommandHome h;
  // An editor counts as installed when its desktop file lies in a data folder, and the file name
  // is the id that set_editor takes.
  testing::write_text(h.t.root() / "data-sys" / "applications" / "cursor.desktop",
                      "[Desktop Entry]\nType=Application\nName=Cursor\nExec=cursor %F\n");
  EXPECT_EQ(set_editor("code.desktop").error(), "That editor is not installed");
  ASSERT_TRUE(set_editor("cursor.desktop"));
  // Reads the file back to show that the choice was written to disk and not only kept in memory.
  EXPECT_NE(testing::read_text(h.t.config() / "config.json").find("\"editorApp\": \"cursor.desktop\""),
            std::string::npos);
}

}  // namespace
}  // namespace hk
