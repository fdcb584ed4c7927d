/*
 * Checks how an editor is found among installed .desktop files, listed for the settings, picked in
 * a dialog and started on a project folder and file. Each test builds an EditorHome, writes the
 * entries it needs and calls the editor functions, which find those entries through the XDG
 * variables set by the home. Started editors are fakes that record their arguments in one folder,
 * and launches() reads these records back. The variables must be set before the call under test,
 * since both the lookup and the fake depend on them.
 */
#include "programs/editors.h"

#include <gtest/gtest.h>

#include "support/fake_programs.h"
#include "platform/testing/fake_host.h"
#include "support/log_capture.h"

namespace hk {
namespace {
namespace fs = std::filesystem;
using testing::TempHome;
using testing::write_text;

// A temporary home whose data folders hold only the .desktop files a test writes; every
// editor's Exec runs the fake editor, which records its arguments.
struct EditorHome {
  TempHome t;
  // All four lie under the temporary root. The blank in "my project" makes a path that gets split
  // on its way to the editor show up as an extra argument.
  fs::path user_apps, system_apps, rec, project;
  EditorHome() {
    user_apps = t.root() / "data-home" / "applications";
    system_apps = t.root() / "data-sys" / "applications";
    rec = t.root() / "rec";
    project = t.root() / "my project";
    for (const auto& d : {user_apps, system_apps, rec, project}) fs::create_directories(d);
    t.set_env("XDG_DATA_HOME", (t.root() / "data-home").string());
    t.set_env("XDG_DATA_DIRS", (t.root() / "data-sys").string());
    t.set_env("HK_FAKE_DIR", rec.string());
  }
  // Writes an entry that starts the fake editor. The program path is quoted so that a blank in it
  // can't split it, and extra lands after Exec, still inside the [Desktop Entry] group, so it can
  // add keys such as Hidden or TryExec.
  fs::path app(const fs::path& dir, const std::string& id, const std::string& name, const std::string& args = "%F",
               const std::string& extra = "") {
    return write_text(dir / id, "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=\"" +
                                    (testing::fakes_dir() / "fake-editor").string() + "\" " + args + "\n" + extra);
  }
  // Waits until at least the expected number of records exists, because a started editor may write
  // its record after the call has returned. It returns every record found, so a surplus one
  // already written fails the comparison. Sorting by arguments makes the result independent of
  // which process came first.
  std::vector<std::vector<std::string>> launches(std::size_t expected) {
    EXPECT_TRUE(testing::eventually([&] { return testing::files_like(rec, "editor-", ".argv").size() >= expected; }));
    std::vector<std::vector<std::string>> out;
    for (const auto& f : testing::files_like(rec, "editor-", ".argv")) out.push_back(testing::read_argv(f));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(Editors, FirstInstalledKnownEditorOpensFolderAndFile) {
  EditorHome h;
  h.app(h.system_apps, "emacs.desktop", "GNU Emacs");
  h.app(h.system_apps, "cursor.desktop", "Cursor", "--new-window %F");
  auto file = write_text(h.project / "src" / "main file.rs", "fn main() {}\n");
  // Capturing has to begin before the call, or the line logged while opening would be missed.
  hk::testing::capture_log();
  auto opened = open_in_editor(std::nullopt, h.project, file);
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(opened) << opened.error();
  // Cursor wins although Emacs is installed too, and %F turns into two arguments of one launch,
  // the folder before the file.
  EXPECT_EQ(h.launches(1), (std::vector<std::vector<std::string>>{
                               {"--new-window", h.project.string(), file.string()}}));
  EXPECT_NE(log.find("editor: open " + file.string() + " in Cursor"), std::string::npos) << log;

  auto list = list_editors_blocking(std::nullopt);
  ASSERT_TRUE(list.current);
  EXPECT_EQ(list.current->name, "Cursor");
  ASSERT_EQ(list.found.size(), 2u);
  EXPECT_EQ(list.found[0], (EditorEntry{"cursor.desktop", "Cursor", (h.system_apps / "cursor.desktop").string()}));
  // The name comes from the table of known editors, not from the entry, which says GNU Emacs.
  EXPECT_EQ(list.found[1].name, "Emacs");
  EXPECT_EQ(list.missing, std::nullopt);
  // The first 40 characters end right after the "name" key, so this fixes the key order without
  // depending on the temporary path.
  EXPECT_EQ(to_compact(editor_list_json(list)).substr(0, 40), "{\"current\":{\"id\":\"cursor.desktop\",\"name\"");
}

// %f takes a single path, so folder and file need a launch each. The folder's record sorts first
// because its path is a prefix of the file's.
TEST(Editors, SingleFileCodeStartsTheEditorOncePerPath) {
  EditorHome h;
  h.app(h.system_apps, "emacs.desktop", "GNU Emacs", "--file=%f");
  auto file = write_text(h.project / "a.txt", "a");
  ASSERT_TRUE(open_in_editor(std::nullopt, h.project, file));
  EXPECT_EQ(h.launches(2), (std::vector<std::vector<std::string>>{{"--file=" + h.project.string()},
                                                                  {"--file=" + file.string()}}));
}

TEST(Editors, ConfiguredIdResolvesToItsTableName) {
  EditorHome h;
  h.app(h.system_apps, "code.desktop", "Visual Studio Code");
  auto entry = app_for_bundle_id("code.desktop");
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (EditorEntry{"code.desktop", "VS Code", (h.system_apps / "code.desktop").string()}));
  // With no file given, the folder is the only argument.
  ASSERT_TRUE(open_in_editor(std::string("code.desktop"), h.project, std::nullopt));
  EXPECT_EQ(h.launches(1), (std::vector<std::vector<std::string>>{{h.project.string()}}));
}

TEST(Editors, RemovedEditorIsNamedInTheError) {
  EditorHome h;
  h.app(h.system_apps, "cursor.desktop", "Cursor");
  // A configured editor that is gone is an error even though Cursor is installed; there is no
  // silent fallback. The message uses the table name where the id is known and the bare id
  // otherwise, as for gedit.desktop.
  EXPECT_EQ(open_in_editor(std::string("code.desktop"), h.project, std::nullopt).error(),
            "VS Code is not installed any more. Pick another editor in Settings › Code editor");
  EXPECT_EQ(open_in_editor(std::string("gedit.desktop"), h.project, std::nullopt).error(),
            "gedit.desktop is not installed any more. Pick another editor in Settings › Code editor");
  auto list = list_editors_blocking(std::string("code.desktop"));
  EXPECT_EQ(list.current, std::nullopt);
  EXPECT_EQ(list.missing, "VS Code");
  ASSERT_EQ(list.found.size(), 1u);
  EXPECT_EQ(list.found[0].name, "Cursor");
}

TEST(Editors, NothingInstalled) {
  EditorHome h;
  EXPECT_EQ(open_in_editor(std::nullopt, h.project, std::nullopt).error(),
            "No code editor found. Pick one in Settings › Code editor");
  auto list = list_editors_blocking(std::nullopt);
  EXPECT_EQ(to_compact(editor_list_json(list)), "{\"current\":null,\"found\":[],\"missing\":null}");
}

TEST(Editors, ConfiguredPathOutsideTheTable) {
  EditorHome h;
  h.app(h.system_apps, "cursor.desktop", "Cursor");
  auto mine = h.app(h.t.root() / "apps", "my-editor.desktop", "My Editor");
  // The id is kept as configured, trailing slash included, while the path is given without it.
  auto entry = app_for_bundle_id(mine.string() + "/");
  ASSERT_TRUE(entry);
  EXPECT_EQ(*entry, (EditorEntry{mine.string() + "/", "My Editor", mine.string()}));
  auto list = list_editors_blocking(mine.string());
  ASSERT_TRUE(list.current);
  EXPECT_EQ(list.current->path, mine.string());
  // A configured editor from outside the data folders is added to the list after the known one.
  ASSERT_EQ(list.found.size(), 2u);
  EXPECT_EQ(list.found[1].path, mine.string());
  // Naming needs no installed file: a path that doesn't exist still yields its file name without
  // .desktop.
  EXPECT_EQ(editor_name("/gone/Other Editor.desktop"), "Other Editor");
  EXPECT_EQ(editor_name("dev.zed.Zed.desktop"), "Zed");
  EXPECT_EQ(app_for_bundle_id((h.t.root() / "apps").string()), std::nullopt);
}

TEST(Editors, DesktopLookupRules) {
  EditorHome h;
  h.app(h.system_apps, "com.sublimetext.three.desktop", "Sublime Text");
  auto list = list_editors_blocking(std::nullopt);
  ASSERT_EQ(list.found.size(), 1u);
  // The entry keeps the id of the file it was found as, so that id can be stored and looked up
  // later.
  EXPECT_EQ(list.found[0].id, "com.sublimetext.three.desktop");

  // The user's own copy decides, even a hidden one.
  h.app(h.system_apps, "code.desktop", "VS Code");
  // XDG_DATA_HOME is searched before XDG_DATA_DIRS, and the search ends at the first copy of an
  // id. The hidden user entry therefore masks the usable system one.
  h.app(h.user_apps, "code.desktop", "VS Code", "%F", "Hidden=true\n");
  EXPECT_EQ(app_for_bundle_id("code.desktop"), std::nullopt);
  // A missing TryExec program, a link entry and a relative id are not editors.
  h.app(h.system_apps, "zed.desktop", "Zed", "%F", "TryExec=no-such-program-here\n");
  EXPECT_EQ(app_for_bundle_id("zed.desktop"), std::nullopt);
  write_text(h.system_apps / "kiro.desktop", "[Desktop Entry]\nType=Link\nName=Kiro\nURL=https://x\n");
  EXPECT_EQ(app_for_bundle_id("kiro.desktop"), std::nullopt);
  EXPECT_EQ(app_for_bundle_id("../applications/cursor.desktop"), std::nullopt);
  EXPECT_EQ(app_for_bundle_id("com.microsoft.VSCode"), std::nullopt);
}

TEST(Editors, FailedStartGivesTheEditorsError) {
  EditorHome h;
  h.app(h.system_apps, "cursor.desktop", "Cursor");
  // The fake now exits with 2 after writing to stderr. The expected message holds that text with
  // its outer blanks and newline trimmed.
  h.t.set_env("HK_FAKE_EXIT", "2");
  h.t.set_env("HK_FAKE_STDERR", " no display \n");
  EXPECT_EQ(open_in_editor(std::nullopt, h.project, std::nullopt).error(), "Cursor did not open: no display");
}

TEST(Editors, PickEditorAnswersTheKnownIdOrThePath) {
  EditorHome h;
  testing::FakeHost fake;
  set_host(&fake);
  auto code = h.app(h.system_apps, "code.desktop", "VS Code");
  auto mine = h.app(h.t.root() / "apps", "mine.desktop", "Mine");
  // The answers are used up in this order: a known editor, an entry outside the data folders, a
  // folder, and a cancelled dialog.
  fake.push_dialog_answer(code);
  fake.push_dialog_answer(mine);
  fake.push_dialog_answer(h.project);
  fake.push_dialog_answer(std::nullopt);
  EXPECT_EQ(pick_editor_blocking().value(), "code.desktop");
  EXPECT_EQ(pick_editor_blocking().value(), mine.string());
  EXPECT_EQ(pick_editor_blocking().error(), h.project.string() + " is not an app");
  // Cancelling is a success without a value, so callers must tell it apart from an error.
  EXPECT_EQ(pick_editor_blocking().value(), std::nullopt);
  EXPECT_EQ(fake.calls()[0], "pick file Pick the app that opens your code");
  // The host is a process-wide pointer to a local object, so it is cleared before fake goes out of
  // scope.
  set_host(nullptr);
}

// Without a configured editor, a file no desktop program opens goes to the first known text
// editor on PATH; with none there, the answer names the file's path.
TEST(Editors, ATextFileOpensInATextEditorOnPathOrTheErrorGivesItsPath) {
  struct Case {
    const char* name;
    // Pairs of the name on PATH and the fake behind it, as link_fakes() takes them.
    std::vector<std::pair<std::string, std::string>> on_path;
    bool opens;
  };
  // The second case has only a late candidate, so the search must pass over every missing one
  // before it. The ls link shows that an unrelated program is not taken for an editor.
  const std::vector<Case> cases{
      {"gnome-text-editor", {{"gnome-text-editor", "fake-editor"}}, true},
      {"xed, late in the list", {{"xed", "fake-editor"}, {"ls", "fake-shell"}}, true},
      {"no text editor", {{"ls", "fake-shell"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh home for each case keeps the records of one out of the next.
    EditorHome h;
    auto bin = testing::link_fakes(h.t, "bin", c.on_path);
    // PATH holds only the folder the case made; the fake editor's own mv is linked in beside it.
    fs::create_symlink("/bin/mv", bin / "mv");
    h.t.set_env("PATH", bin.string());
    fs::path file = write_text(h.project / "config.json", "{}\n");
    auto opened = open_in_text_editor(file);
    if (c.opens) {
      ASSERT_TRUE(opened) << opened.error();
      EXPECT_EQ(h.launches(1), (std::vector<std::vector<std::string>>{{file.string()}}));
    } else {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), "No program here opens config.json. It is at " + file.string() + ".");
      EXPECT_TRUE(testing::files_like(h.rec, "editor-", ".argv").empty());
    }
  }
}

}  // namespace
}  // namespace hk
