/*
 * Checks how config.json reaches the disk: the exact text of a whole file, edits that leave
 * unknown keys alone, and the sentence a user reads for each fault. The whole-file tests write a
 * configuration, compare the bytes with a golden file and load them back. The edit tests install a
 * file in a ConfigEnv, then hand edit_config a callback that changes the parsed root. A successful
 * edit replaces the file and reloads the configuration, while a refused one leaves the file as it
 * was and emits no change.
 */
#include "config/config_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>

#include "config/config_files.h"
#include "config_env.h"
#include "core/files.h"
#include "core/process.h"

namespace hk {
namespace {
namespace fs = std::filesystem;

using testing::ConfigEnv;
using testing::fixture;
using testing::read_text;
using testing::TempHome;
using testing::write_text;

// Gathers what is hard to write back exactly: text outside ASCII, a tab, quotes, a backslash, a
// menu with no entries and nested items. The test calls it twice, once to write and once to
// compare, so it has to give the same value each time.
AppConfig sample_config() {
  AppConfig config;
  TrayItem docs{"url", "Docs ☕", "docs", "https://example.com/ä", "Firefox", std::nullopt, {}};
  TrayItem tab{"command", "Tab\tand \"quote\"", std::nullopt, std::nullopt, std::nullopt, "printf 'a\\tb'", {}};
  TrayItem empty_menu{"menu", "Empty", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
  // The url is present but empty, and a link carries sub-items. Both must survive the round trip,
  // so the writer goes by which fields are filled and not by what suits the type.
  TrayItem url_with_items{"url", "Odd", std::nullopt, "", std::nullopt, std::nullopt, {tab}};
  TrayItem tools{"menu", "Tools", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {docs, empty_menu}};
  config.items = {tools, TrayItem{"separator", "", {}, {}, {}, {}, {}}, url_with_items};
  config.editor_app = "";
  config.pinger.url = "example.org";
  config.claude_usage.org_id = "org-1";
  return config;
}

// The golden file pins the layout, key order and escaping. Loading the file back then proves that
// nothing was lost, which a text comparison alone would not show.
TEST(ConfigWriter, WholeFileFormMatchesTheGoldenFile) {
  TempHome home;
  auto path = home.root() / "config.json";
  ASSERT_TRUE(serialize_config(path, sample_config()).has_value());
  EXPECT_EQ(read_text(path), fixture("whole_file.json"));
  // What is written reads back as the same configuration.
  auto back = load_config(path);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, sample_config());
}

TEST(ConfigWriter, EmptyMenuAndNoEditorMatchTheGoldenFile) {
  TempHome home;
  auto path = home.root() / "config.json";
  ASSERT_TRUE(serialize_config(path, AppConfig{}).has_value());
  std::string text = read_text(path);
  EXPECT_EQ(text, fixture("empty.json"));
  EXPECT_EQ(text.find("editorApp"), std::string::npos);
  // An empty list stays on one line, whereas a list with entries is spread over several.
  EXPECT_NE(text.find("\"items\": [],\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("}\n"));
  // Together with the check above this asks for exactly one newline at the end.
  EXPECT_FALSE(text.ends_with("}\n\n"));
}

// The steps build on each other: one bin folder gains and loses tools while the session switches
// between X11 and Wayland. Moving a step changes what the later ones find.
TEST(ConfigWriter, DefaultMenuUsesTheClipboardProgramThatIsThere) {
  TempHome home;
  auto bin = home.root() / "bin";
  fs::create_directories(bin);
  // PATH holds this one folder, so tools installed on the machine that runs the test cannot change
  // the answer.
  home.set_env("PATH", bin.string());
  home.set_env("WAYLAND_DISPLAY", std::nullopt);
  home.set_env("XDG_SESSION_TYPE", "x11");
  auto install = [&](const char* program) {
    write_text(bin / program, "#!/bin/sh\n");
    fs::permissions(bin / program, fs::perms::owner_all);
  };
  // The example is the second entry of the third item in the default menu, so reordering that menu
  // means changing these indexes. default_config() is called anew each time, which lets it see the
  // present PATH and session.
  auto command = [] { return default_config().items[2].items[1].command.value_or(""); };
  // An X11 session with no clipboard tool: the example says what it needs (wl-copy does not
  // exist there, so it is never the answer).
  EXPECT_EQ(command(),
            "command -v xclip >/dev/null 2>&1 || { echo 'Copying needs xclip, which is not installed: sudo apt "
            "install xclip' >&2; exit 127; }; date | xclip -selection clipboard");
  install("wl-copy");
  // wl-copy is now on PATH but the session is still X11, so it must not be chosen, nor named as
  // the tool to install.
  EXPECT_EQ(command().find("wl-copy"), std::string::npos) << command();
  install("xsel");
  EXPECT_EQ(command(), "date | xsel --clipboard --input");
  // A Wayland session copies with wl-copy.
  home.set_env("WAYLAND_DISPLAY", "wayland-0");
  // xsel is still installed, so this shows that wl-copy comes first under Wayland.
  // XDG_SESSION_TYPE still says x11, which means WAYLAND_DISPLAY alone is enough to make it a
  // Wayland session.
  EXPECT_EQ(command(), "date | wl-copy");
  fs::remove(bin / "wl-copy");
  // Without wl-copy a Wayland session falls back to xsel before it asks for anything to be
  // installed.
  EXPECT_EQ(command(), "date | xsel --clipboard --input");
  fs::remove(bin / "xsel");
  // With neither tool left the sentence follows the session: it asks for wl-copy and names the
  // package wl-clipboard, where the X11 one above asked for xclip.
  EXPECT_EQ(command(),
            "command -v wl-copy >/dev/null 2>&1 || { echo 'Copying needs wl-copy, which is not installed: sudo apt "
            "install wl-clipboard' >&2; exit 127; }; date | wl-copy");
  // Back to X11 with xclip as the only tool, which is the state the golden file below was made
  // for.
  home.set_env("WAYLAND_DISPLAY", std::nullopt);
  install("xclip");
  EXPECT_EQ(command(), "date | xclip -selection clipboard");
  auto path = home.root() / "config.json";
  ASSERT_TRUE(serialize_config(path, default_config()).has_value());
  // The bin folder holds no terminal program either, so the terminal written is the fallback
  // "Terminal" on whatever machine this runs.
  EXPECT_EQ(read_text(path), fixture("default.json"));
}

TEST(ConfigWriter, TheClipboardExampleRunsAndSaysWhatItNeeds) {
  // The example as a shell runs it: with no tool the user reads which one to install.
  TempHome home;
  auto bin = home.root() / "bin";
  fs::create_directories(bin);
  // The shell and date are linked into the otherwise empty folder, since the example needs both
  // and they must be found without opening PATH to the system's folders.
  for (const char* tool : {"sh", "date"}) {
    auto found = find_in_path(tool, "/usr/bin:/bin");
    ASSERT_TRUE(found.has_value()) << tool;
    fs::create_symlink(*found, bin / tool);
  }
  home.set_env("PATH", bin.string());
  home.set_env("WAYLAND_DISPLAY", std::nullopt);
  home.set_env("XDG_SESSION_TYPE", "x11");
  ProcessOptions options;
  options.argv = {(bin / "sh").string(), "-c", default_config().items[2].items[1].command.value_or("")};
  // The child gets the same one-folder PATH, so "command -v xclip" fails in the shell even where
  // the machine has xclip.
  options.env.push_back({"PATH", bin.string()});
  auto ran = run_process(options);
  ASSERT_TRUE(ran.has_value());
  // The code comes from "exit 127" inside the braces. Braces do not start a subshell, so the exit
  // ends the whole script and the pipe from date to xclip is not reached. That is why the error
  // output below is the one sentence and nothing more.
  EXPECT_EQ(ran->code, 127);
  EXPECT_EQ(ran->err, "Copying needs xclip, which is not installed: sudo apt install xclip\n");
}

TEST(ConfigWriter, FirstWriteCreatesMissingFoldersPrivately) {
  TempHome home;
  // Neither a nor b exists yet, so the write has to make more than one level.
  auto path = home.root() / "a" / "b" / "config.json";
  ASSERT_TRUE(write_config_json(path, Json::object()).has_value());
  EXPECT_EQ(read_text(path), "{}\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode and leaves the permissions. 0700 keeps group
  // and others out of the folder that holds the configuration.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(ConfigWriter, WritesThroughATemporaryFileAndKeepsASymlink) {
  TempHome home;
  auto target = write_text(home.root() / "dotfiles" / "harborkit.json", "{\"old\": true}\n");
  // The link and its target are in different folders, so the test can tell a write that follows
  // the link from one that replaces it.
  auto link = home.root() / "conf" / "config.json";
  fs::create_directories(link.parent_path());
  fs::create_symlink(target, link);
  struct stat before {};
  ASSERT_EQ(::stat(target.c_str(), &before), 0);
  ASSERT_TRUE(write_config_json(link, Json{{"new", true}}).has_value());
  // A rename onto the link's own path would have put a plain file there and left the target with
  // its old text.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text(target), "{\n  \"new\": true\n}\n");
  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  // A rename puts a new inode in place; an in-place rewrite would keep the old one.
  EXPECT_NE(before.st_ino, after.st_ino);
  // The temporary file must be gone once the write succeeds, so the target's folder may hold the
  // target alone.
  for (const auto& entry : fs::directory_iterator(target.parent_path())) {
    EXPECT_EQ(entry.path().filename(), "harborkit.json") << "left behind: " << entry.path();
  }
}

TEST(ConfigWriter, WriteFailureNamesConfigJson) {
  TempHome home;
  // A plain file stands where a folder is needed, so the system refuses the path with ENOTDIR, and
  // its text ends the sentence.
  auto blocker = write_text(home.root() / "file", "x");
  auto result = write_config_json(blocker / "config.json", Json::object());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "config.json at " + (blocker / "config.json").string() + " cannot be saved: Not a directory.");
}

TEST(ConfigEdit, KeepsUnknownKeysAndOrderAndAddsMissingSections) {
  ConfigEnv env;
  // url stands before enabled here, the reverse of the default order, and mine and note are keys
  // the program does not know. All of them must come out where they were.
  env.install(R"({"mine": {"x": [1,2]}, "pinger": {"url": "a.b", "enabled": true, "note": "hi"}, "items": []})");
  ASSERT_TRUE(edit_config([](Json& root) {
                // The callback passes on the first error it meets, which makes the edit fail as a
                // whole instead of saving half of it.
                if (auto r = set_section_key(root, "pinger", "enabled", false); !r) return r;
                return set_section_key(root, "stats", "enabled", false);
              }).has_value());
  // Keys and their order are kept but the layout is not: the list [1,2] is spread over lines like
  // everything else. The missing stats section is added at the end.
  EXPECT_EQ(env.file(), R"({
  "mine": {
    "x": [
      1,
      2
    ]
  },
  "pinger": {
    "url": "a.b",
    "enabled": false,
    "note": "hi"
  },
  "items": [],
  "stats": {
    "enabled": false
  }
}
)");
  // The edit is followed by a reload, so the configuration in use has the new value.
  auto state = lock_config();
  // lock_config() is read only after edit_config has returned, as the reload inside the edit needs
  // the configuration too.
  EXPECT_FALSE(state->config.pinger.enabled);
  EXPECT_FALSE(state->config.stats.enabled);
}

TEST(ConfigEdit, MissingSectionGetsItsFullDefaultObject) {
  ConfigEnv env;
  env.install("{}");
  Json root = Json::object();
  for (const char* section : {"pinger", "claudeUsage", "launcher", "canvas", "stats"}) {
    // The key zz is in none of the sections. It lands after the defaults, which shows that a
    // missing section is filled first and the key set afterwards.
    ASSERT_TRUE(set_section_key(root, section, "zz", 1).has_value());
  }
  EXPECT_EQ(to_compact(root),
            R"({"pinger":{"enabled":true,"url":"www.google.com","pingInterval":500,"zz":1},)"
            R"("claudeUsage":{"enabled":true,"displayMetric":"five_hour","compact":false,"pollIntervalMs":300000,"orgId":"","zz":1},)"
            R"("launcher":{"enabled":true,"shortcut":"Alt+Space","zz":1},"canvas":{"shortcut":"Alt+Shift+D","zz":1},)"
            R"("stats":{"enabled":true,"zz":1}})");
}

TEST(ConfigEdit, SectionThatIsNotAnObjectIsAnErrorAndNothingIsWritten) {
  ConfigEnv env;
  // The opening brace, "pinger", the colon and the space take eleven columns, so null covers 12 to
  // 15 and the error names its last letter, column 15.
  const std::string text = "{\"pinger\": null, \"items\": []}";
  env.install(text);
  // The time is kept as well as the text, because writing the same bytes again would leave the
  // text equal but still touch the file.
  auto mtime = file_mtime(env.path);
  auto result = edit_config([](Json& root) { return set_section_key(root, "pinger", "enabled", false); });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(),
            "config.json has an error, fix it first: invalid type: null, expected struct PingerConfig at line 1 column 15");
  EXPECT_EQ(env.file(), text);
  EXPECT_EQ(file_mtime(env.path), mtime);
  EXPECT_TRUE(env.changes().empty());
  // The edit itself refuses a section that is not an object, whatever checked the file before.
  Json root = {{"pinger", nullptr}};
  // Calling set_section_key directly skips the reader's check, which in edit_config refuses such a
  // file before the callback could see it.
  auto set = set_section_key(root, "pinger", "enabled", false);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error(), "pinger in config.json is not an object, fix it first");
  // The refusal leaves the document as it was: the null is not replaced by a default section.
  EXPECT_EQ(root, (Json{{"pinger", nullptr}}));
}

// The error text with "{path}" standing for config.json's path and "{dir}" for its folder.
std::string with_path(std::string text, const fs::path& path) {
  // The first pair spells out its type so that the braced list has one to deduce, and the second
  // converts to it.
  for (auto [mark, value] : {std::pair<std::string, std::string>{"{path}", path.string()},
                             {"{dir}", path.parent_path().string()}}) {
    // The search goes on from the start of the inserted value, so a path used here must not
    // contain either mark itself.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) text.replace(at, mark.size(), value);
  }
  return text;
}

TEST(ConfigEdit, FileFaultsAnswerTheirSentencesAndWriteNothing) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;  // puts something at config.json's path
    std::string error;
  };
  // The text is captured by value because the maker runs in the loop below, long after this call
  // has returned.
  auto text = [](std::string content) { return [content](const fs::path& p) { write_text(p, content); }; };
  const std::string has_error = "config.json has an error, fix it first: ";
  // Columns count from 1. In {"items": [} the stray brace is the twelfth character, hence column
  // 12. A duplicate is reported at the closing quote of the second key, column 34. For the deep
  // nesting, {"mine": and its space take nine columns, so column 137 is the 128th of the 200
  // opening brackets.
  const Case cases[] = {
      {"missing file", [](const fs::path&) {},
       "config.json was not found at {path}. Put it back, or quit and start Harborkit Voza again to write a new one."},
      {"a folder", [](const fs::path& p) { fs::create_directories(p); },
       "config.json at {path} is a folder, not a file. Move the folder away and reload."},
      {"a FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
       "config.json at {path} is not a regular file. Replace it with a file and reload."},
      {"syntax error", text("{\"items\": [}"),
       has_error + "parse error at line 1, column 12: syntax error while parsing value - "
                   "unexpected '}'; expected '[', '{', or a literal"},
      {"top level is a list", text("[]"), "config.json is not a JSON object"},
      {"a title that is a number", text(R"({"items": [{"type": "url", "title": 5, "url": "u"}]})"),
       has_error + "invalid type: integer `5`, expected a string at line 1 column 37"},
      {"a duplicate key", text(R"({"terminalApp": "a", "terminalApp": "b"})"),
       has_error + "duplicate field `terminalApp` at line 1 column 34"},
      {"a string where an object belongs", text(R"({"stats": "on"})"),
       has_error + "invalid type: string \"on\", expected struct StatsConfig at line 1 column 14"},
      {"nesting past the limit", text("{\"mine\": " + std::string(200, '[') + std::string(200, ']') + "}"),
       has_error + "recursion limit exceeded at line 1 column 137"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigEnv env;
    // A good file is installed first so that a configuration is in use, and only then is the file
    // swapped for the faulty one.
    env.install("{}");
    fs::remove(env.path);
    c.make(env.path);
    // Only a regular file is read: opening the FIFO would wait for a writer, and the missing file
    // and the folder have no text to compare.
    std::string before = fs::is_regular_file(env.path) ? env.file() : "";
    auto result = edit_config([](Json& root) { return set_section_key(root, "stats", "enabled", false); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), with_path(c.error, env.path));
    if (fs::is_regular_file(env.path)) {
      EXPECT_EQ(env.file(), before);
    }
    // No change was emitted, so the failed edit did not reload either.
    EXPECT_TRUE(env.changes().empty());
  }
}

TEST(ConfigEdit, ADanglingLinkIsRefusedAndNothingIsMadeWhereItPoints) {
  ConfigEnv env;
  env.install("{}");
  auto outside = env.home.root() / "elsewhere" / "config.json";
  fs::create_directories(outside.parent_path());
  // The edit reads the link's target; a target that is gone by the write is refused there.
  fs::remove(env.path);
  fs::create_symlink(outside, env.path);
  // Reading follows the link and finds nothing, so the edit stops with the same sentence as for a
  // missing file and does not get as far as writing.
  auto read = edit_config([](Json& root) { return set_section_key(root, "stats", "enabled", false); });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "config.json was not found at " + env.path.string() +
                              ". Put it back, or quit and start Harborkit Voza again to write a new one.");
  // Writing directly skips that read and reaches the writer's own check, whose sentence names the
  // link and the place it points to.
  auto written = write_config_json(env.path, Json::object());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "config.json at " + env.path.string() + " is a link to " + outside.string() +
                                 ", which does not exist. Point the link at an existing file or remove it, then try "
                                 "again.");
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_TRUE(fs::is_symlink(env.path));
}

// The errors are built by hand and passed straight to the two sentence functions, so a full disk
// or an input/output fault can be checked without causing one. The path need not exist.
TEST(ConfigFiles, EverySystemFaultNamesConfigJsonAndWhatToDo) {
  const fs::path path = "/home/u/.config/app/config.json";
  auto system = [](int code) { return FileError{FileError::Kind::System, code, errno_text(code), {}}; };
  struct Case {
    const char* name;
    bool write;
    FileError error;
    std::string sentence;
  };
  // The same code can mean different things by direction. ENOENT on reading means the file is
  // missing, on writing that its folder is. EACCES names the file when reading and the folder when
  // writing, since a save puts a new file into that folder. A code with no sentence of its own,
  // such as EIO, ends with the system's text.
  const Case cases[] = {
      {"read: missing", false, system(ENOENT),
       "config.json was not found at {path}. Put it back, or quit and start Harborkit Voza again to write a new one."},
      {"read: permission", false, system(EACCES),
       "config.json at {path} cannot be read: permission denied. Give your user read and write access to it."},
      {"read: a folder", false, system(EISDIR),
       "config.json at {path} is a folder, not a file. Move the folder away and reload."},
      {"read: another fault", false, system(EIO), "config.json at {path} cannot be read: Input/output error."},
      {"write: permission", true, system(EACCES),
       "config.json cannot be saved: permission denied in {dir}. Give your user write access to that folder and to "
       "config.json."},
      {"write: no space", true, system(ENOSPC),
       "config.json cannot be saved: no space left on the device that holds {dir}. Free some space and try again."},
      {"write: read-only", true, system(EROFS), "config.json cannot be saved: {dir} is on a read-only file system."},
      {"write: a folder", true, system(EISDIR),
       "config.json at {path} is a folder, not a file. Move the folder away and reload."},
      {"write: the folder is gone", true, system(ENOENT),
       "config.json cannot be saved: its folder {dir} is missing. Quit and start Harborkit Voza again to make it."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.write ? config_write_error(path, c.error) : config_read_error(path, c.error), with_path(c.sentence, path));
  }
}

TEST(ConfigEdit, SymlinkedConfigKeepsItsLinkAndReplacesTheTarget) {
  ConfigEnv env;
  auto target = write_text(env.home.root() / "dotfiles" / "harborkit.json", R"({"stats": {"enabled": true}})");
  fs::create_directories(env.path.parent_path());
  fs::create_symlink(target, env.path);
  // The text is already in place behind the link, so none is passed here.
  env.install_current();
  ASSERT_TRUE(edit_config([](Json& root) { return set_section_key(root, "stats", "enabled", false); }).has_value());
  EXPECT_TRUE(fs::is_symlink(env.path));
  EXPECT_EQ(read_text(target), "{\n  \"stats\": {\n    \"enabled\": false\n  }\n}\n");
}

TEST(ConfigPath, LivesInThePrivateConfigurationFolder) {
  TempHome home;
  EXPECT_EQ(config_path(), home.config() / "config.json");
  struct stat st {};
  ASSERT_EQ(::stat(home.config().c_str(), &st), 0);
  // The folder may be entered and listed by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace hk
