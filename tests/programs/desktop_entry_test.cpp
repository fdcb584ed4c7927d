/*
 * Checks the way from a .desktop file to an argument vector: text is parsed into groups of keys,
 * an Exec value is split into words, and field codes in those words are replaced by arguments. Two
 * smaller tests cover file URIs and the order of the XDG data folders. Parsing, splitting and
 * expanding yield a value or an error text, so the tests assert success before they read the
 * value.
 */
#include "programs/desktop_entry.h"

#include <gtest/gtest.h>

#include "support/fake_programs.h"

namespace hk {
namespace {

TEST(DesktopEntry, ReadsGroupsKeysAndEscapes) {
  auto entry = parse_desktop_entry(
      "# comment\n[Desktop Entry]\nType=Application\nName=My Editor\nName[de]=Mein Editor\n"
      "Comment=tab\\there\\sand\\\\slash\nName=Second Name\n\n[Desktop Action new]\nExec=other\n");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->get("Desktop Entry", "Name"), "My Editor");
  EXPECT_EQ(entry->get("Desktop Entry", "Name[de]"), "Mein Editor");
  EXPECT_EQ(entry->get("Desktop Entry", "Comment"), "tab\there and\\slash");
  EXPECT_EQ(entry->get("Desktop Action new", "Exec"), "other");
  EXPECT_EQ(entry->get("Desktop Entry", "Exec"), std::nullopt);
  EXPECT_EQ(parse_desktop_entry("Key=before any group\n").error(), "Line 1 is not a key and value.");
  EXPECT_EQ(parse_desktop_entry("[Desktop Entry]\n[broken\n").error(), "Line 2 is not a group header.");
}

TEST(DesktopEntry, SplitsExecByItsQuotingRules) {
  // Quotes don't end a word, so a"b c"d is the single word ab cd, and two blanks in a row make no
  // empty word.
  struct Case {
    std::string exec;
    std::vector<std::string> words;
  } cases[] = {
      {"code --new-window %F", {"code", "--new-window", "%F"}},
      {"\"/opt/My App/bin/app\"  --flag", {"/opt/My App/bin/app", "--flag"}},
      {R"(sh -c "echo \"hi\" \$HOME \`x\` \\ done")", {"sh", "-c", R"(echo "hi" $HOME `x` \ done)"}},
      {"a\"b c\"d", {"ab cd"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    auto words = split_exec(c.exec);
    ASSERT_TRUE(words) << words.error();
    EXPECT_EQ(*words, c.words);
  }
  EXPECT_FALSE(split_exec("app \"unclosed"));
}

TEST(DesktopEntry, FieldCodesBecomeWholeArguments) {
  // An empty list and nullopt both leave no argument behind, so %i, %d and %k vanish. Each path
  // stays one argument, blanks and shell characters included.
  auto codes = [](char code) -> std::optional<std::vector<std::string>> {
    if (code == 'F') return std::vector<std::string>{"/a folder/x", "/b;$(rm -rf ~)"};
    if (code == 'f') return std::vector<std::string>{"/one file"};
    if (code == 'i') return std::vector<std::string>{};
    return std::nullopt;
  };
  struct Case {
    std::string exec;
    std::vector<std::string> argv;
  } cases[] = {
      {"ed %F", {"ed", "/a folder/x", "/b;$(rm -rf ~)"}},
      {"ed --file=%f %i", {"ed", "--file=/one file"}},
      {"ed 100%% %d %k", {"ed", "100%"}},
      {"ed \"%f\"", {"ed", "/one file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    auto argv = expand_exec(c.exec, codes);
    ASSERT_TRUE(argv) << argv.error();
    EXPECT_EQ(*argv, c.argv);
  }
}

TEST(DesktopEntry, FileUriEncodesEveryUnsafeByte) {
  EXPECT_EQ(file_uri("/home/me/My File#1%.png"), "file:///home/me/My%20File%231%25.png");
  EXPECT_EQ(file_uri("/tmp/\xc3\xa9"), "file:///tmp/%C3%A9");
}

TEST(DesktopEntry, DataFoldersInPrecedenceOrder) {
  testing::TempHome t;
  t.set_env("XDG_DATA_HOME", std::nullopt);
  t.set_env("XDG_DATA_DIRS", std::nullopt);
  EXPECT_EQ(xdg_data_dirs(), (std::vector<std::filesystem::path>{t.home() / ".local/share", "/usr/local/share",
                                                                 "/usr/share"}));
  t.set_env("XDG_DATA_HOME", "/data/home");
  // The empty and the relative piece are dropped, which leaves /one and /two.
  t.set_env("XDG_DATA_DIRS", "/one::relative:/two");
  EXPECT_EQ(xdg_data_dirs(), (std::vector<std::filesystem::path>{"/data/home", "/one", "/two"}));
}

}  // namespace
}  // namespace hk
