/*
 * Checks the two menu edits, adding an item and changing an alias, from the cleaning of the input
 * to the text in config.json. Tests install a menu, address an entry by a path of indexes counted
 * from 0, and look at the returned tray configuration, the log and the file. The refusal tests
 * give inputs with more than one fault, so the sentence that comes back shows which check runs
 * first. The last test reaches the same edits through the registered commands, with Json
 * arguments.
 */
#include "config/menu_items.h"

#include <gtest/gtest.h>

#include "config_env.h"
#include "core/commands.h"
#include "support/log_capture.h"

namespace hk {
namespace {

using testing::ConfigEnv;

// The paths below refer to this menu: {0} is Docs Home, {1} Build without an alias, {2} Tools with
// two entries, and {3} Bare, which has no items key at all. The spaces in the first title and the
// capital in its alias are stored as they stand, and x-note and mine are unknown keys that edits
// must keep.
const char* kMenu = R"({
  "items": [
    {"type": "url", "title": "  Docs Home ", "alias": "Docs", "url": "https://docs", "x-note": 1},
    {"type": "command", "title": "Build", "command": "make"},
    {"type": "menu", "title": "Tools", "items": [
      {"type": "script", "title": "Sync", "command": "git pull", "alias": "sync"},
      {"type": "separator", "title": ""}
    ]},
    {"type": "menu", "title": "Bare"}
  ],
  "mine": true
})";

TrayItem make(std::string type, std::string title) {
  TrayItem item;
  item.type = std::move(type);
  item.title = std::move(title);
  return item;
}

TEST(Alias, NormalizesOrRefuses) {
  struct Case {
    std::optional<std::string> in;
    std::optional<std::string> out;
    // Tells a valid input that yields no alias from a refused one. For a refusal, out is not
    // looked at.
    bool ok;
  };
  // A blank alias is valid and means none, the same as an absent one. A space inside the text is
  // refused though spaces around it are trimmed, and the accented letter shows that only ASCII
  // letters count.
  const Case cases[] = {
      {" Docs ", "docs", true},     {"a-b_c.9", "a-b_c.9", true}, {std::nullopt, std::nullopt, true},
      {"   ", std::nullopt, true},  {"my docs", {}, false},       {"dócs", {}, false},
      {"a/b", {}, false},
  };
  // The longest alias is taken; one more character is refused with its own sentence.
  auto longest = normalize_alias(std::string(64, 'a'));
  ASSERT_TRUE(longest.has_value());
  EXPECT_EQ(*longest, std::optional<std::string>(std::string(64, 'a')));
  EXPECT_EQ(normalize_alias(std::string(65, 'a')), std::unexpected(std::string("The alias is too long: at most 64 characters.")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.value_or("<none>"));
    auto got = normalize_alias(c.in);
    ASSERT_EQ(got.has_value(), c.ok);
    if (c.ok) EXPECT_EQ(*got, c.out);
    else EXPECT_EQ(got.error(), "an alias can only have letters, digits and - _ .");
  }
}

TEST(AddTrayItem, AppendsLastAndCleansTheItem) {
  ConfigEnv env;
  env.install(kMenu);
  TrayItem link = make("url", "  New link ");
  link.url = " https://new ";
  link.browser_name = "Firefox";
  // A link has no use for a command or sub-items, so both are given here to show that they are
  // dropped, while the title, address and alias are trimmed and the alias is put in lower case.
  link.command = "dropped";
  link.alias = " NeW ";
  link.items = {make("url", "sub")};
  hk::testing::capture_log();
  auto tray = add_tray_item(link, {}, std::nullopt);
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(tray.has_value()) << tray.error();
  ASSERT_EQ(tray->items.size(), 5u);
  // The menu had four entries, so the new one is at index 4.
  EXPECT_EQ(tray->items[4], (TrayItem{"url", "New link", "new", "https://new", "Firefox", std::nullopt, {}}));
  EXPECT_NE(log.find("added \"New link\" (url) to config.json\n"), std::string::npos) << log;

  TrayItem cmd = make("command", "Say \"hi\"");
  cmd.command = "echo hi";
  cmd.url = "dropped";
  cmd.browser_name = "dropped";
  hk::testing::capture_log();
  // The path {2} leads into Tools. The blank folder name counts as none, so the command goes
  // straight into that menu and becomes its third entry.
  tray = add_tray_item(cmd, {2}, "  ");
  log = hk::testing::captured_log();
  ASSERT_TRUE(tray.has_value()) << tray.error();
  ASSERT_EQ(tray->items[2].items.size(), 3u);
  EXPECT_EQ(tray->items[2].items[2], (TrayItem{"command", "Say \"hi\"", std::nullopt, std::nullopt, std::nullopt, "echo hi", {}}));
  // Quotes in a title are escaped in the log, so the end of the quoted title stays clear.
  EXPECT_NE(log.find("added \"Say \\\"hi\\\"\" (command) to config.json\n"), std::string::npos) << log;

  // The file keeps its unknown keys and order; the new entries are at the ends of their lists.
  Json doc = Json::parse(env.file());
  EXPECT_EQ(doc["items"][0]["x-note"], 1);
  EXPECT_EQ(doc["mine"], true);
  // The keys come out in the order of the record, with the alias right after the title, and the
  // dropped command and items leave no trace.
  EXPECT_EQ(to_compact(doc["items"][4]),
            R"({"type":"url","title":"New link","alias":"new","url":"https://new","browserName":"Firefox"})");
}

TEST(AddTrayItem, NewFolderAndMenusWithoutItems) {
  ConfigEnv env;
  env.install(kMenu);
  TrayItem script = make("script", "Clean");
  script.command = "rm -rf build";
  hk::testing::capture_log();
  // Bare has no items key, so this call has to create that list, put the trimmed folder Chores in
  // it, and place the script inside the folder.
  auto tray = add_tray_item(script, {3}, " Chores ");
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(tray.has_value()) << tray.error();
  Json doc = Json::parse(env.file());
  EXPECT_EQ(to_compact(doc["items"][3]),
            R"({"type":"menu","title":"Bare","items":[{"type":"menu","title":"Chores","items":[{"type":"script","title":"Clean","command":"rm -rf build"}]}]})");
  EXPECT_NE(log.find("added \"Clean\" (script) to config.json in a new folder \"Chores\"\n"), std::string::npos) << log;
}

TEST(AddTrayItem, MissingItemsListIsCreated) {
  ConfigEnv env;
  env.install(R"({"terminalApp": "xterm"})");
  TrayItem link = make("url", "A");
  link.url = "a";
  ASSERT_TRUE(add_tray_item(link, {}, std::nullopt).has_value());
  // The list is created at the end of the root, after terminalApp, so the keys already there stay
  // in place.
  EXPECT_EQ(env.file(), "{\n  \"terminalApp\": \"xterm\",\n  \"items\": [\n    {\n      \"type\": \"url\",\n"
                        "      \"title\": \"A\",\n      \"url\": \"a\"\n    }\n  ]\n}\n");
}

TEST(AddTrayItem, ChecksRunInOrderAndLeaveTheFileAlone) {
  struct Case {
    const char* name;
    TrayItem item;
    std::vector<std::size_t> parent;
    const char* file;  // nullptr: kMenu
    std::string error;
  };
  // The item is taken by value and handed back, so a case can be written as one expression. An
  // argument of nullopt leaves that field absent, which differs from the blank texts some cases
  // pass.
  auto with = [](TrayItem i, std::optional<std::string> alias, std::optional<std::string> url,
                 std::optional<std::string> command) {
    i.alias = std::move(alias);
    i.url = std::move(url);
    i.command = std::move(command);
    return i;
  };
  const char* alias_form = "an alias can only have letters, digits and - _ .";
  // The long title is 199 letters and two accented ones, 201 characters against a limit of 200.
  // The path {2, 9} goes through Tools, which has only two entries. DOCS collides with the stored
  // Docs because both are compared in lower case, and the sentence shows the owner's title
  // trimmed.
  const Case cases[] = {
      {"alias form before title", with(make("url", " "), "a b", std::nullopt, std::nullopt), {}, nullptr, alias_form},
      {"title before link", with(make("url", " "), std::nullopt, std::nullopt, std::nullopt), {}, nullptr,
       "give it a title"},
      {"empty link", with(make("url", "T"), std::nullopt, "  ", std::nullopt), {}, nullptr, "the link is empty"},
      {"title too long", with(make("url", std::string(199, 'x') + "\u00e9\u00e9"), std::nullopt, "u", std::nullopt), {},
       nullptr, "The title is too long: at most 200 characters."},
      {"empty command", with(make("script", "T"), std::nullopt, "u", " "), {}, nullptr, "the command is empty"},
      {"menu type", make("menu", "T"), {}, nullptr, "cannot add an item of type menu"},
      {"type is case-sensitive", with(make("URL", "T"), std::nullopt, "u", std::nullopt), {}, nullptr,
       "cannot add an item of type URL"},
      {"alias taken, other case", with(make("url", "T"), "DOCS", "u", std::nullopt), {}, nullptr,
       "the alias docs is already used by Docs Home"},
      {"alias taken deep", with(make("url", "T"), "Sync", "u", std::nullopt), {}, nullptr,
       "the alias sync is already used by Sync"},
      {"alias before file faults", with(make("url", "T"), "docs", "u", std::nullopt), {}, "{nope",
       "the alias docs is already used by Docs Home"},
      {"file fault", with(make("url", "T"), std::nullopt, "u", std::nullopt), {}, "[]", "config.json is not a JSON object"},
      {"a file the reader refuses", with(make("url", "T"), std::nullopt, "u", std::nullopt), {},
       R"({"items": [{"type": "url", "title": 5, "url": "u"}]})",
       "config.json has an error, fix it first: invalid type: integer `5`, expected a string at line 1 column 37"},
      {"items that are not a list", with(make("url", "T"), std::nullopt, "u", std::nullopt), {}, R"({"items": 5})",
       "config.json has an error, fix it first: invalid type: integer `5`, expected a sequence at line 1 column 11"},
      {"parent is a link", with(make("url", "T"), std::nullopt, "u", std::nullopt), {0}, nullptr,
       "that folder is not in config.json any more"},
      {"parent past the end", with(make("url", "T"), std::nullopt, "u", std::nullopt), {2, 9}, nullptr,
       "that folder is not in config.json any more"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigEnv env;
    env.install(kMenu);
    // The text is replaced after the install without a reload, so the configuration in use is
    // still kMenu. This is why an alias clash can be reported even when the file on disk cannot be
    // parsed.
    if (c.file) testing::write_text(env.path, c.file);
    std::string before = env.file();
    auto result = add_tray_item(c.item, c.parent, std::nullopt);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), c.error);
    // The comparison is byte for byte, so even a rewrite with the same content in another layout
    // would fail.
    EXPECT_EQ(env.file(), before);
    EXPECT_TRUE(env.changes().empty());
  }
}

TEST(SetItemAlias, SetsKeepsReplacesAndRemoves) {
  ConfigEnv env;
  env.install(kMenu);
  // An item may re-enter its own alias.
  ASSERT_TRUE(set_item_alias({0}, "DOCS").has_value());
  // Only the alias changes, from Docs to docs. The title keeps its surrounding spaces in the file,
  // since this edit does not clean fields it was not asked to change.
  EXPECT_EQ(to_compact(Json::parse(env.file())["items"][0]),
            R"({"type":"url","title":"  Docs Home ","alias":"docs","url":"https://docs","x-note":1})");
  hk::testing::capture_log();
  auto tray = set_item_alias({2, 0}, " Pull ");
  std::string log = hk::testing::captured_log();
  ASSERT_TRUE(tray.has_value()) << tray.error();
  EXPECT_EQ(tray->items[2].items[0].alias, "pull");
  // The log gives the path as indexes: the first entry of the third item.
  EXPECT_NE(log.find("alias pull for item [2, 0]\n"), std::string::npos) << log;
  // A new alias goes right after the title.
  ASSERT_TRUE(set_item_alias({1}, "b").has_value());
  EXPECT_EQ(to_compact(Json::parse(env.file())["items"][1]), R"({"type":"command","title":"Build","alias":"b","command":"make"})");
  hk::testing::capture_log();
  // A blank alias removes the key altogether instead of storing an empty text, and the absent
  // alias passed further down does the same.
  ASSERT_TRUE(set_item_alias({1}, "  ").has_value());
  log = hk::testing::captured_log();
  EXPECT_EQ(to_compact(Json::parse(env.file())["items"][1]), R"({"type":"command","title":"Build","command":"make"})");
  EXPECT_NE(log.find("alias removed for item [1]\n"), std::string::npos) << log;
  ASSERT_TRUE(set_item_alias({0}, std::nullopt).has_value());
  EXPECT_FALSE(get_tray_config().items[0].alias.has_value());
}

TEST(SetItemAlias, ChecksRunInOrderAndLeaveTheFileAlone) {
  struct Case {
    const char* name;
    std::vector<std::size_t> path;
    std::optional<std::string> alias;
    const char* file;
    std::string error;
  };
  // The first case has both a malformed alias and an empty path, and the alias is reported. The
  // path {3, 0} goes through Bare, which has no list to look in. An error ending in an ellipsis is
  // compared only up to it, as the rest is the parser's own wording.
  const Case cases[] = {
      {"alias form first", {}, "a b", nullptr, "an alias can only have letters, digits and - _ ."},
      {"alias too long", {1}, std::string(65, 'x'), nullptr, "The alias is too long: at most 64 characters."},
      {"taken by another", {1}, "sync", nullptr, "the alias sync is already used by Sync"},
      {"taken before file faults", {1}, "sync", "{", "the alias sync is already used by Sync"},
      {"file fault", {1}, "x", "{", "config.json has an error, fix it first: parse error at line 1, column 2: …"},
      {"empty path", {}, "x", nullptr, "that item is not in config.json any more"},
      {"past the end", {9}, "x", nullptr, "that item is not in config.json any more"},
      {"through a menu without items", {3, 0}, "x", nullptr, "that item is not in config.json any more"},
      {"a menu", {2}, "x", nullptr, "only links and commands can have an alias"},
      {"a separator", {2, 1}, "x", nullptr, "only links and commands can have an alias"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigEnv env;
    env.install(kMenu);
    if (c.file) testing::write_text(env.path, c.file);
    std::string before = env.file();
    auto result = set_item_alias(c.path, c.alias);
    ASSERT_FALSE(result.has_value());
    if (c.error.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, so cutting three off leaves exactly the text
      // before it.
      EXPECT_TRUE(result.error().starts_with(c.error.substr(0, c.error.size() - 3))) << result.error();
    } else {
      EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(env.file(), before);
    EXPECT_TRUE(env.changes().empty());
  }
}

TEST(MenuCommands, AnswerTheTrayConfigAndCheckTheRecord) {
  ConfigEnv env;
  env.install(kMenu);
  register_config_commands();
  // The check is looked up by the record's name. It answers with an error text, or with nothing
  // when the value fits.
  const RecordCheck* check = record_reader("TrayItem");
  ASSERT_NE(check, nullptr);
  // The value is already parsed, so the sentence has no line and column, unlike the errors for a
  // file.
  EXPECT_EQ((*check)(Json::parse(R"({"type": 3})")), "invalid type: integer `3`, expected a string");
  EXPECT_EQ((*check)(Json::parse(R"({"type": "url", "title": "x"})")), std::nullopt);

  // An empty parent means the top level, and a null folder stands for no new folder.
  Json values = Json::parse(R"({"item": {"type": "url", "title": "Z", "url": "z"}, "parent": [], "folder": null})");
  const CommandBody* body = command_body("add_tray_item");
  ASSERT_NE(body, nullptr);
  auto answer = (*body)(Args(values, "main"));
  ASSERT_TRUE(answer.has_value()) << answer.error();
  // The answer is the whole tray configuration as Json, so the new item shows up at the end of its
  // list.
  EXPECT_EQ((*answer)["items"].back()["title"], "Z");
  EXPECT_EQ((*answer)["source"], "file");

  // Index 4 is the item just added, so the path is valid and the alias alone is at fault. The
  // command passes on the edit's own sentence unchanged.
  Json alias = Json::parse(R"({"path": [4], "alias": "a b"})");
  auto refused = (*command_body("set_item_alias"))(Args(alias, "main"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "an alias can only have letters, digits and - _ .");
}

}  // namespace
}  // namespace hk
