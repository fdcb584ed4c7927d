// Paths named by agents: words, resolving inside the session's folder, shots and outputs.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/time.h"
#include "sessions/session_paths.h"
#include "support/temp_home.h"

namespace hk::sessions {
namespace {

namespace fs = std::filesystem;
using hk::testing::TempHome;
using hk::testing::write_text;

TEST(PathWords, FindsImageAndDocumentWords) {
  // The full stop after report.pdf is trimmed, the web address is skipped, the image fails the
  // document test, and the repeated name is reported once.
  auto docs = path_words("see report.pdf. and (out/chart.png), https://x.org/a.pdf report.pdf", is_document_path);
  EXPECT_EQ(docs, std::vector<std::string>{"report.pdf"});
  // The ideographic space U+3000 separates words too. The escape takes exactly four hex digits, so
  // the b after it belongs to the file name. The extension matches in upper case as well.
  auto images = path_words("see report.pdf. and (out/chart.png),\u3000b.JPG!", is_image_path);
  EXPECT_EQ(images, (std::vector<std::string>{"out/chart.png", "b.JPG"}));
  EXPECT_FALSE(is_image_path(".png"));
}

TEST(ResolveInFolder, StaysInsideTheFolder) {
  // These folders need not exist: "./" and doubled slashes are tidied in the text alone. A path
  // that leaves the folder, the folder itself, or an empty folder gives no result.
  EXPECT_EQ(resolve_in_folder("/w/p", "./docs/a.pdf"), std::optional<std::string>("/w/p/docs/a.pdf"));
  EXPECT_EQ(resolve_in_folder("/w/p", "docs//a.pdf"), std::optional<std::string>("/w/p/docs/a.pdf"));
  EXPECT_EQ(resolve_in_folder("/w/p", "../x.pdf"), std::nullopt);
  EXPECT_EQ(resolve_in_folder("/w/p", "/etc/x.pdf"), std::nullopt);
  EXPECT_EQ(resolve_in_folder("/w/p", "/w/p"), std::nullopt);
  EXPECT_EQ(resolve_in_folder("", "a.pdf"), std::nullopt);
  // The session folder is tried first and removed entirely, then the home folder is shortened to
  // "~". Other paths stay whole.
  EXPECT_EQ(short_path("/w/p", "/w/p/src/a.c", "/h"), "src/a.c");
  EXPECT_EQ(short_path("/w/p", "/h/notes/a.md", "/h"), "~/notes/a.md");
  EXPECT_EQ(short_path("/w/p", "/etc/hosts", "/h"), "/etc/hosts");
}

TEST(Shots, TheRoundKeepsTheFirstAndTheSessionTheLatest) {
  TempHome home;
  SessionState state;
  state.cwd = (home.root() / "p").string();
  state.rounds.emplace_back();
  // The files must exist before they are added, because a missing one is not kept as a shot.
  for (int i = 0; i < 25; ++i) write_text(home.root() / "p" / ("s" + std::to_string(i) + ".png"), "x");
  for (int i = 0; i < 25; ++i) add_shot(state, "s" + std::to_string(i) + ".png");
  add_shot(state, "missing.png");
  // A link inside the folder that leads out of it is not a shot the page may load.
  write_text(home.root() / "outside.png", "x");
  // By its text this path lies inside the folder, so it can be refused only by following the link.
  fs::create_symlink(home.root() / "outside.png", home.root() / "p" / "link.png");
  add_shot(state, "link.png");
  EXPECT_EQ(std::count(state.shots.begin(), state.shots.end(), state.cwd + "/link.png"), 0);
  add_shot(state, "../escape.png");
  // Of s0 to s24, the round stops at 24 and keeps s0 to s23, while the session drops its oldest
  // and keeps s1 to s24.
  EXPECT_EQ(state.rounds.back().shots.size(), 24u);
  EXPECT_EQ(state.rounds.back().shots.back(), state.cwd + "/s23.png");
  EXPECT_EQ(state.shots.size(), 24u);
  EXPECT_EQ(state.shots.front(), state.cwd + "/s1.png");
  EXPECT_EQ(state.shots.back(), state.cwd + "/s24.png");
}

TEST(Outputs, CreatedFilesStayOutputsAndNamedDocumentsNeedTheRound) {
  TempHome home;
  SessionState state;
  state.cwd = (home.root() / "p").string();
  // The session's time span reaches a minute either side of now, so files written during the test
  // fall inside it.
  state.started = now_ms() - 60'000;
  state.updated = now_ms() + 60'000;
  state.rounds.emplace_back();
  state.rounds.back().started = state.started;
  write_text(home.root() / "p" / "made.csv", "x");
  write_text(home.root() / "p" / "old.csv", "x");
  note_created_file(state, "made.csv");
  // Editing a file the session created neither removes it from the outputs nor lists it twice.
  // Editing old.csv, which it did not create, adds nothing.
  note_edited_file(state, "made.csv");
  note_edited_file(state, "old.csv");
  EXPECT_EQ(state.outputs, std::vector<std::string>{state.cwd + "/made.csv"});
  write_text(home.root() / "p" / "report.pdf", "x");
  // The document exists and the answer mentions it, but that is not enough. Once a command has
  // named the file, the same call adds it.
  find_outputs(state, "I wrote report.pdf", true);
  EXPECT_EQ(state.outputs.size(), 1u);
  note_named_paths(state, "pandoc in.md -o report.pdf");
  find_outputs(state, "I wrote report.pdf", true);
  EXPECT_EQ(state.outputs.back(), state.cwd + "/report.pdf");
}

}  // namespace
}  // namespace hk::sessions
