// Edits read from transcripts: the two agents' formats, the incremental cache against a
// whole read, sub-agent files, and the sessions of a repository.
#include "owners/transcript_edits.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "owners_fixture.h"

namespace hk::owners {
namespace {

namespace fs = std::filesystem;
using testing::claude_create;
using testing::claude_edit;
using testing::codex_patch;
using testing::OwnersRepo;
using testing::stamp_ms;

// Gathers the edits of one transcript line into a fresh vector, so a check sees only what that
// line gave.
std::vector<FileEdit> claude(const std::string& line) {
  std::vector<FileEdit> out;
  claude_line_edits(line, out);
  return out;
}

TEST(TranscriptEdits, ReadsClaudeEditResultsAndCreatedFiles) {
  auto hunks = claude(claude_edit("/w/a.c", {" ctx", "-old", "+new1", "+new2"}, 3));
  ASSERT_EQ(hunks.size(), 1u);
  // The context line lands in neither list, removed lines come before added ones, and the time is
  // in epoch milliseconds, so second 3 gives 1740823203000. The last field marks a deleted file,
  // which the Codex test sets.
  EXPECT_EQ(hunks[0], (FileEdit{"/w/a.c", {"old"}, {"new1", "new2"}, stamp_ms(3), false}));
  auto created = claude(claude_create("/w/n.md", "a\r\nb\n", 4));
  // The carriage return is stripped with its line break, and the final newline does not open a
  // third, empty line.
  EXPECT_EQ(created, (std::vector<FileEdit>{{"/w/n.md", {}, {"a", "b"}, stamp_ms(4), false}}));
  auto empty = claude(claude_create("/w/e.md", "", 4));
  // Creating an empty file still counts as an edit, with no lines on either side.
  EXPECT_EQ(empty, (std::vector<FileEdit>{{"/w/e.md", {}, {}, stamp_ms(4), false}}));
  // Context-only hunks with a created file's content give the created file.
  Json only_context{{"toolUseResult",
                     {{"type", "create"}, {"filePath", "/w/c"}, {"content", "x\n"},
                      {"structuredPatch", Json::array({Json{{"lines", {" same"}}}})}}}};
  // These objects carry no timestamp, which reads as time 0 and does not discard the edit.
  EXPECT_EQ(claude(only_context.dump()), (std::vector<FileEdit>{{"/w/c", {}, {"x"}, 0, false}}));
  // A patch that yields an edit never also yields a created file.
  Json both{{"toolUseResult",
             {{"type", "create"}, {"filePath", "/w/c"}, {"content", "x\n"},
              {"structuredPatch", Json::array({Json{{"lines", {"+y"}}}})}}}};
  EXPECT_EQ(claude(both.dump()).size(), 1u);
  // The result can also be plain text where an object is expected; that gives no edits.
  EXPECT_TRUE(claude(R"({"toolUseResult":"Error: no"})").empty());
  // A line that is not UTF-8 is read with its bad bytes replaced.
  auto lossy = claude("{\"toolUseResult\":{\"filePath\":\"/w/\xff\",\"structuredPatch\":[{\"lines\":[\"+a\"]}]}}");
  ASSERT_EQ(lossy.size(), 1u);
  // The single byte FF becomes U+FFFD, three bytes in UTF-8, and the rest of the path is kept.
  EXPECT_EQ(lossy[0].path, "/w/\xef\xbf\xbd");
}

TEST(TranscriptEdits, ReadsCodexPatchesWithPathsResolvedAgainstTheSessionFolder) {
  std::vector<FileEdit> out;
  codex_line_edits(codex_patch("*** Begin Patch\n*** Add File: src/../lib/a.rs\n+a\n+b\n*** Update File: /tmp/x\n@@\n"
                               "-x\n+y\n@@ fn\n-p\n+q\n*** Delete File: old.txt\n*** End Patch\n+ignored",
                               2),
                   "/w/r", out);
  // The relative path is joined to the session folder and its ".." folded, so src/../lib/a.rs
  // becomes /w/r/lib/a.rs, while /tmp/x is absolute and stays. The two @@ sections of one file
  // give two edits, the deletion has no lines, and text after the end marker is dropped.
  EXPECT_EQ(out, (std::vector<FileEdit>{{"/w/r/lib/a.rs", {}, {"a", "b"}, stamp_ms(2), false},
                                        {"/tmp/x", {"x"}, {"y"}, stamp_ms(2), false},
                                        {"/tmp/x", {"p"}, {"q"}, stamp_ms(2), false},
                                        {"/w/r/old.txt", {}, {}, stamp_ms(2), true}}));
  // A patch inside the JSON text of the call's arguments.
  Json args{{"input", "*** Begin Patch\n*** Update File: f\n-a\n+b\n*** End Patch"}};
  // The arguments are a string that itself holds JSON, so the patch appears only after a second
  // parse.
  Json call{{"type", "function_call"}, {"name", "apply_patch"}, {"arguments", args.dump()}};
  std::vector<FileEdit> nested;
  codex_line_edits(call.dump(), "/w", nested);
  EXPECT_EQ(nested, (std::vector<FileEdit>{{"/w/f", {"a"}, {"b"}, 0, false}}));
  // JSON inside strings is followed a few levels down, and no further: deeper text is taken as
  // it stands (its line breaks still escaped, so it holds no patch line).
  for (int levels : {5, 12}) {
    SCOPED_TRACE(levels);
    std::string deep = "*** Begin Patch\n*** Update File: d\n-a\n+b\n*** End Patch";
    // Each pass wraps the text in one more JSON string and escapes its line breaks again, so the
    // patch has real lines only once all the levels are undone.
    for (int i = 0; i < levels; ++i) deep = Json{{"in", deep}}.dump();
    std::vector<FileEdit> deep_out;
    codex_line_edits(Json{{"type", "local_shell_call"}, {"v", deep}}.dump(), "/w", deep_out);
    EXPECT_EQ(deep_out.size(), levels == 5 ? 1u : 0u);
  }
  // Going up stops at the root: two of the three ".." use up /w/r and the third changes nothing.
  EXPECT_EQ(resolve_path("/w/r", "../../../x"), "/x");
}

// A transcript of 40 one-line edits, each followed by a line that holds no edit. The filler grows
// by 7 characters a time, from 0 to 273, so line lengths vary and random cuts fall in both kinds
// of line.
struct CacheCase : OwnersRepo {
  std::string body;
  CacheCase() {
    for (int i = 0; i < 40; ++i) {
      body += claude_edit(file("a.txt"), {"-line " + std::to_string(i), "+changed " + std::to_string(i)}, i);
      body += "{\"type\":\"assistant\",\"message\":{\"content\":\"filler " + std::string(i * 7, 'z') + "\"}}\n";
    }
  }
};

TEST(TranscriptEdits, IncrementalReadsMatchOneWholeReadOverRandomSplits) {
  CacheCase c;
  auto path = c.claude("s", c.body);
  auto whole = sessions_edits_for_repo(c.path());
  ASSERT_EQ(whole.size(), 1u);
  ASSERT_EQ(whole[0].edits.size(), 40u);
  // The fixed seed makes a failing split come back on the next run.
  std::mt19937 random(7);
  for (int round = 0; round < 5; ++round) {
    // The cache is emptied along with the file, so a round cannot pass on edits remembered from
    // the one before.
    reset_transcript_edit_cache();
    std::ofstream(path, std::ios::trunc).close();
    std::size_t at = 0;
    while (at < c.body.size()) {
      std::size_t step = std::uniform_int_distribution<std::size_t>(1, 900)(random);
      // The temporary stream closes at the end of this statement, which puts the bytes in the file
      // before the read below.
      std::ofstream(path, std::ios::app) << c.body.substr(at, step);
      at += step;
      auto partial = sessions_edits_for_repo(c.path());
      ASSERT_EQ(partial.size(), 1u);
      // Finds the last newline among the bytes written so far. With 500 bytes written and that
      // newline at offset 180, lines_done is 181 and only edits starting before it are expected.
      // The last step may push the offset past the end of the body, which both substr and rfind
      // accept.
      std::size_t complete = c.body.rfind('\n', at - 1);
      std::size_t lines_done = complete == std::string::npos ? 0 : (complete + 1);
      std::size_t expected = 0;
      // The marker occurs once in each edit line and not in the filler, so counting it gives the
      // expected edits without using the parser under test.
      for (std::size_t pos = c.body.find("toolUseResult"); pos != std::string::npos && pos < lines_done;
           pos = c.body.find("toolUseResult", pos + 1)) {
        ++expected;
      }
      // A half-written line must give nothing yet, and must give its edit exactly once when the
      // rest arrives.
      ASSERT_EQ(partial[0].edits.size(), expected) << "after " << at << " bytes";
    }
    EXPECT_EQ(sessions_edits_for_repo(c.path())[0].edits, whole[0].edits);
  }
}

// Pins how the cache reacts to file size. "first" and "other" have equal length, so the second
// write leaves the size alone and the remembered edit is returned; "x" makes the file shorter,
// which forces a read from the start that replaces the old edit.
TEST(TranscriptEdits, RereadsAShorterFileKeepsASameSizeOneAndDropsAGoneOne) {
  CacheCase c;
  auto path = c.claude("s", claude_edit(c.file("a.txt"), {"+first"}, 1));
  EXPECT_EQ(sessions_edits_for_repo(c.path())[0].edits[0].added, std::vector<std::string>{"first"});
  testing::write_text(path, claude_edit(c.file("a.txt"), {"+other"}, 1));  // same size
  EXPECT_EQ(sessions_edits_for_repo(c.path())[0].edits[0].added, std::vector<std::string>{"first"});
  testing::write_text(path, claude_edit(c.file("a.txt"), {"+x"}, 1));  // shorter
  EXPECT_EQ(sessions_edits_for_repo(c.path())[0].edits[0].added, std::vector<std::string>{"x"});
  EXPECT_EQ(cached_transcripts(), 1u);
  fs::remove(path);
  // The session is still registered, so it stays in the result with no edits, and only its cache
  // entry goes.
  EXPECT_TRUE(sessions_edits_for_repo(c.path())[0].edits.empty());
  EXPECT_EQ(cached_transcripts(), 0u);
}

// Sub-agent files lie in a folder named after the transcript without its extension. The file
// b.jsonl is written before a.jsonl, so the expected order cannot come from creation order, and
// notes.txt shows that other extensions are passed over.
TEST(TranscriptEdits, SubAgentFilesFollowTheSessionsOwnEditsInPathOrder) {
  OwnersRepo repo;
  auto path = repo.claude("abc", claude_edit(repo.file("a.txt"), {"+main"}, 1));
  auto sub = repo.transcripts / "abc" / "subagents";
  testing::write_text(sub / "b.jsonl", claude_edit(repo.file("a.txt"), {"+second"}, 3));
  testing::write_text(sub / "a.jsonl", claude_edit(repo.file("a.txt"), {"+first"}, 2));
  testing::write_text(sub / "notes.txt", claude_edit(repo.file("a.txt"), {"+never"}, 2));
  auto sessions = sessions_edits_for_repo(repo.path());
  ASSERT_EQ(sessions.size(), 1u);
  std::vector<std::string> order;
  for (const auto& e : sessions[0].edits) order.push_back(e.added[0]);
  EXPECT_EQ(order, (std::vector<std::string>{"main", "first", "second"}));
  // Edits made by sub-agents are still owned by the session's main transcript.
  EXPECT_EQ(sessions[0].owner, path);
}

TEST(TranscriptEdits, ChoosesSessionsWhoseFolderLiesInTheRepository) {
  OwnersRepo repo;
  fs::create_directories(repo.dir / "sub");
  repo.session("inside", AgentKind::Claude, "", {}, 0, (repo.dir / "sub").string());
  // This folder has the repository's path as a plain text prefix but is not inside it, so
  // comparing strings without a separator would wrongly take it in.
  repo.session("sibling", AgentKind::Claude, "", {}, 0, repo.dir.string() + "2");
  repo.session("nowhere", AgentKind::Claude, "");
  // The fixture replaces an empty folder with the repository's own, so the blank one has to be set
  // after registering.
  sessions::sessions_registry()->sessions["nowhere"].cwd = "";
  auto sessions = sessions_edits_for_repo(repo.path());
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].title, "inside title");
}

}  // namespace
}  // namespace hk::owners

#include "sessions/watcher.h"

namespace hk::owners {
namespace {

// Goes through the watcher instead of the fixture's hand-made registration: the transcript is put
// in the home's projects folder, one pass publishes it, and attribution then works from the
// published session.
TEST(TranscriptEdits, SessionsPublishedByTheWatcherCarryTitleAndRounds) {
  OwnersRepo repo;
  auto folder = repo.home.home() / ".claude" / "projects" / "-repo";
  std::string prompt = Json{{"type", "user"}, {"cwd", repo.path()}, {"timestamp", testing::stamp(1)},
                            {"message", {{"content", "Rename line three"}}}}
                           .dump() +
                       "\n";
  testing::write_text(folder / "s1.jsonl", prompt + claude_edit(repo.file("a.txt"), {"-line 3", "+three"}, 2));
  // The working file gets the same change the transcript records; without it the repository would
  // have no changed line to attribute.
  repo.write("a.txt", [] {
    std::string t = testing::numbered_lines(1, 20);
    // The 7 is the length of the searched text including its newline, so exactly one whole line is
    // swapped.
    return t.replace(t.find("line 3\n"), 7, "three\n");
  }());
  auto state = sessions::new_watcher_state(repo.home.home().string());
  sessions::watcher_pass(state, true);
  auto sessions = sessions_edits_for_repo(repo.path());
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].title, "Rename line three");
  EXPECT_EQ(sessions[0].round_starts, std::vector<std::int64_t>{stamp_ms(1)});
  auto lines = repo.attribute();
  ASSERT_EQ(lines.view.groups.size(), 1u);
  // Prompts are numbered from 1: the edit at second 2 falls in the round that began at second 1.
  EXPECT_EQ(lines.view.groups[0].prompts, std::vector<std::uint32_t>{1});
  EXPECT_EQ(lines.view.groups[0].title, "Rename line three");
}

}  // namespace
}  // namespace hk::owners
