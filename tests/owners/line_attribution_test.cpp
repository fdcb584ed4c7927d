// Who wrote each uncommitted line of real repositories, with transcripts written by the test.
#include "owners/line_attribution.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/commands.h"
#include "owners/owner_git.h"
#include "owners/owners.h"
#include "owners_fixture.h"

namespace hk::owners {
namespace {

namespace fs = std::filesystem;
using testing::claude_create;
using testing::claude_edit;
using testing::codex_patch;
using testing::group_of;
using testing::OwnersRepo;

// Makes uncommitted changes in real git repositories, runs the attribution over them and checks
// which owner gets each line, count and patch. A test writes the working tree and records the
// claude or codex edits that may claim it, and only then calls attribute. The id returned by the
// recording names the owner in the result, nullopt stands for lines nobody claimed, and the number
// given to an edit places it in time. file_in takes a null group, so group_of can feed it directly
// and a missing owner or file both end as a null pointer.
const OwnerFile* file_in(const OwnerGroup* group, const std::string& path) {
  if (!group) return nullptr;
  for (const auto& f : group->files) {
    if (f.path == path) return &f;
  }
  return nullptr;
}

TEST(LineAttribution, TwoSessionsInSeparateHunksGetTheirOwnLines) {
  OwnersRepo repo;
  std::string text = testing::numbered_lines(1, 20);
  text.replace(text.find("line 3\n"), 7, "alpha three\n");
  text.replace(text.find("line 15\n"), 8, "beta fifteen\n");
  repo.write("a.txt", text);
  // The stamp 5 is older than codex's 9 below, which is what puts b's group first.
  auto a = repo.claude("a", claude_edit(repo.file("a.txt"), {" line 2", "-line 3", "+alpha three"}, 5));
  auto b = repo.codex("b", codex_patch("*** Begin Patch\n*** Update File: a.txt\n@@\n-line 15\n+beta fifteen\n*** End Patch", 9));

  auto lines = repo.attribute();
  ASSERT_EQ(lines.view.groups.size(), 2u);
  EXPECT_EQ(lines.view.groups[0].owner, b);  // the newer edit first
  EXPECT_EQ(lines.view.groups[1].owner, a);
  const OwnerFile* fa = file_in(group_of(lines, a), "a.txt");
  ASSERT_TRUE(fa);
  EXPECT_EQ(fa->added, 1u);
  EXPECT_EQ(fa->removed, 1u);
  EXPECT_FALSE(fa->whole);
  // shared lists the other owners of the same file, so a's entry names b and not a itself.
  EXPECT_EQ(fa->shared, std::vector<std::string>{b});
  EXPECT_EQ(fa->patch,
            "diff --git a/a.txt b/a.txt\n--- a/a.txt\n+++ b/a.txt\n@@ -1,6 +1,6 @@\n line 1\n line 2\n-line 3\n"
            "+alpha three\n line 4\n line 5\n line 6\n");
  const OwnerGroup* gb = group_of(lines, b);
  ASSERT_TRUE(gb);
  EXPECT_EQ(gb->agent, "codex");
  EXPECT_EQ(gb->title, "b title");
  EXPECT_EQ(gb->latest, testing::stamp_ms(9));
  EXPECT_EQ(gb->prompts, std::vector<std::uint32_t>{1});
  // The change token is 16 hex digits, the width token_text pads to.
  EXPECT_EQ(gb->seen.size(), 16u);
  EXPECT_NE(file_in(gb, "a.txt")->patch.find("-line 15\n+beta fifteen\n"), std::string::npos);
  EXPECT_EQ(lines.view.head, repo.head());
  EXPECT_EQ(lines.view.branch, "main");
}

TEST(LineAttribution, ALineBothSessionsWroteGoesToTheNewerEditInAOneLineHunk) {
  OwnersRepo repo;
  repo.write("a.txt", testing::numbered_lines(1, 20) + "shared tail\n");
  auto older = repo.claude("older", claude_edit(repo.file("a.txt"), {"+shared tail"}, 3));
  // Both edits match the only line of the hunk, so time decides: 8 beats 3, and the older session
  // gets no group at all.
  auto newer = repo.claude("newer", claude_edit(repo.file("a.txt"), {"+shared tail"}, 8));
  auto lines = repo.attribute();
  ASSERT_EQ(lines.view.groups.size(), 1u);
  EXPECT_EQ(lines.view.groups[0].owner, newer);
  EXPECT_TRUE(lines.view.groups[0].files[0].whole);
  (void)older;
}

TEST(LineAttribution, ACreatedFileIsOwnedWholeAndUnclaimedLinesStayUnowned) {
  OwnersRepo repo;
  repo.write("notes.md", "alpha\nbeta\n");
  repo.write("a.txt", testing::numbered_lines(1, 19) + "nobody wrote this\n");
  auto a = repo.claude("a", claude_create(repo.file("notes.md"), "alpha\nbeta\n", 4));
  auto lines = repo.attribute();
  ASSERT_EQ(lines.view.groups.size(), 2u);
  const OwnerGroup& owned = lines.view.groups[0];
  EXPECT_EQ(owned.owner, a);
  ASSERT_EQ(owned.files.size(), 1u);
  // The file was never added to git, yet its patch is still written as a new file against
  // /dev/null.
  EXPECT_EQ(owned.files[0].status, "??");
  EXPECT_TRUE(owned.files[0].whole);
  EXPECT_EQ(owned.files[0].patch,
            "diff --git a/notes.md b/notes.md\nnew file mode 100644\n--- /dev/null\n+++ b/notes.md\n"
            "@@ -0,0 +1,2 @@\n+alpha\n+beta\n");
  const OwnerGroup& nobody = lines.view.groups[1];
  EXPECT_EQ(nobody.owner, std::nullopt);
  EXPECT_EQ(nobody.title, "Not from a task");
  EXPECT_EQ(nobody.agent, std::nullopt);
  EXPECT_TRUE(nobody.prompts.empty());
  // No edit dates this group, so latest is 0 and the group comes after the owned one.
  EXPECT_EQ(nobody.latest, 0);
  ASSERT_EQ(nobody.files.size(), 1u);
  EXPECT_EQ(nobody.files[0].added, 1u);
  EXPECT_EQ(nobody.files[0].removed, 1u);
  // The first 60 characters end inside the key after agent. They pin the order of the keys and
  // show that a missing owner or agent is written as null, not left out.
  EXPECT_EQ(to_compact(write_record(nobody)).substr(0, 60),
            R"({"owner":null,"title":"Not from a task","agent":null,"prompt)");
}

TEST(LineAttribution, ADeletionBySessionIsOwnedWithItsRemoveText) {
  OwnersRepo repo;
  repo.write("gone.txt", "x\ny\n");
  // The file has to be in HEAD first, or removing it would leave git nothing to report as deleted.
  repo.commit_all("second");
  fs::remove(repo.dir / "gone.txt");
  auto c = repo.codex("c", codex_patch("*** Begin Patch\n*** Delete File: gone.txt\n*** End Patch", 6));
  auto lines = repo.attribute();
  ASSERT_EQ(lines.view.groups.size(), 1u);
  EXPECT_EQ(lines.view.groups[0].owner, c);
  const OwnerFile& f = lines.view.groups[0].files[0];
  EXPECT_EQ(f.status, "D");
  EXPECT_EQ(f.removed, 2u);
  EXPECT_EQ(f.patch, "diff --git a/gone.txt b/gone.txt\ndeleted file mode 100644\n--- a/gone.txt\n+++ /dev/null\n"
                     "@@ -1,2 +0,0 @@\n-x\n-y\n");
  // The kind tells a deletion from a file that merely became empty, which would have no lines
  // either.
  EXPECT_EQ(lines.new_texts.at({c, "gone.txt"}).kind, NewText::Kind::remove);
}

TEST(LineAttribution, BinarySpecialAndOverCapFilesGoWholeWithoutHanging) {
  OwnersRepo repo;
  // The length is given because a plain literal would end at its first NUL, and that NUL is what
  // makes git treat the file as binary.
  repo.write("pic.bin", std::string("a\0b", 3));
  repo.commit_all("binary");
  repo.write("pic.bin", std::string("c\0d\0e", 5));
  // Reading through this link would never reach an end, and opening the pipe below for reading
  // would wait for a writer, so a look that follows either one hangs the test.
  fs::create_symlink("/dev/zero", repo.dir / "zero-link");
  ASSERT_EQ(::mkfifo((repo.dir / "pipe").c_str(), 0600), 0);
  // One byte over the limit is the smallest file that must go whole without its lines being read
  // into a diff.
  repo.write("big.txt", std::string(kBigFile + 1, 'x'));
  // The edit's text can't be matched to lines of a binary file, but having touched the path is
  // enough to own it whole.
  auto a = repo.claude("a", claude_edit(repo.file("pic.bin"), {"+c"}, 2));
  auto lines = repo.attribute();
  const OwnerFile* bin = file_in(group_of(lines, a), "pic.bin");
  ASSERT_TRUE(bin);
  EXPECT_TRUE(bin->binary);
  EXPECT_TRUE(bin->whole);
  EXPECT_EQ(bin->patch, "");
  const OwnerGroup* nobody = group_of(lines, std::nullopt);
  ASSERT_TRUE(nobody);
  struct Row {
    std::string path;
    bool binary;
  };
  for (const Row& row : {Row{"zero-link", true}, Row{"big.txt", false}}) {
    SCOPED_TRACE(row.path);
    const OwnerFile* f = file_in(nobody, row.path);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->binary, row.binary);
    EXPECT_TRUE(f->whole);
    EXPECT_EQ(f->added, 0u);
  }
  EXPECT_EQ(lines.new_texts.at({std::nullopt, "zero-link"}).kind, NewText::Kind::worktree);
  EXPECT_FALSE(file_in(nobody, "pipe")) << "git lists no FIFO, and nothing opened it";
}

TEST(LineAttribution, AFileThatCannotBeReadIsLeftOutNotTakenAsDeleted) {
  // Permission bits don't stop root, so the read below would succeed and the test would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  OwnersRepo repo;
  repo.write("a.txt", testing::numbered_lines(1, 21));
  fs::permissions(repo.dir / "a.txt", fs::perms::none);
  auto lines = repo.attribute();
  fs::permissions(repo.dir / "a.txt", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(lines.view.groups.empty());
}

TEST(LineAttribution, RenamedFilesShowUnderTheirNewPaths) {
  OwnersRepo repo;
  repo.write("b.txt", "one\ntwo\n");
  repo.commit_all("second");
  // git mv records the rename in the index, which gives one R entry under the new path. The plain
  // mv is unknown to the index and shows as a deletion plus an untracked file.
  repo.run("git mv b.txt staged-name.txt && mv a.txt loose-name.txt");
  auto lines = repo.attribute();
  const OwnerGroup* nobody = group_of(lines, std::nullopt);
  ASSERT_TRUE(nobody);
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& f : nobody->files) seen.emplace_back(f.path, f.status);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"a.txt", "D"}, {"loose-name.txt", "??"}, {"staged-name.txt", "R"}}));
}

TEST(LineAttribution, ARepositoryWithoutCommitsIsRefusedAndACleanOneHasNoGroups) {
  testing::GitRepo empty;
  auto none = lines_by_owner(empty.path(), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "This repository has no commits yet");
  OwnersRepo repo;
  auto lines = repo.attribute();
  EXPECT_TRUE(lines.view.groups.empty());
  EXPECT_EQ(lines.view.head, repo.head());
}

TEST(LineAttribution, PathsWithSpacesQuotesAndNonAsciiAreCutFromOneBatchDiff) {
  OwnersRepo repo;
  // Each name strains the cutting of the diff by its headers: " b/" inside a path looks like the
  // start of the second half, while git quotes and escapes the quote, the tab and the ï.
  const std::vector<std::string> names{"with space.txt", "x b/y.txt", "quote\"d.txt", "tab\there.txt", "naïve.txt"};
  for (const auto& name : names) repo.write(name, "same\nold\n");
  repo.commit_all("names");
  // The new line carries the file's own name, so a patch cut out for the wrong path fails the
  // search below.
  for (const auto& name : names) repo.write(name, "same\nnew " + name + "\n");
  auto lines = repo.attribute();
  const OwnerGroup* nobody = group_of(lines, std::nullopt);
  ASSERT_TRUE(nobody);
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const OwnerFile* f = file_in(nobody, name);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->added, 1u);
    EXPECT_EQ(f->removed, 1u);
    EXPECT_NE(f->patch.find("-old\n+new " + name + "\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace hk::owners

namespace hk::owners {
namespace {

TEST(LineAttribution, AFileWhoseReadFailsIsUnreadableNotGone) {
  // /proc/self/mem is a regular file that even root cannot read from its start.
  WorktreeFile file = read_worktree_file("/proc/self", "mem");
  EXPECT_TRUE(file.unreadable);
  EXPECT_FALSE(file.text);
  // A missing file must not be flagged unreadable: that flag keeps a file out of the view, while a
  // missing one may be a true deletion.
  WorktreeFile gone = read_worktree_file("/proc/self", "no-such-file");
  EXPECT_FALSE(gone.unreadable);
}

TEST(PendingLinesCommand, AnswersTheViewWithItsKeysInOrder) {
  OwnersRepo repo;
  repo.write("a.txt", testing::numbered_lines(1, 21));
  register_owner_commands();
  const CommandBody* body = command_body("pending_lines");
  ASSERT_TRUE(body);
  Json args{{"cwd", (repo.dir).string()}};
  auto answer = (*body)(Args(args, "main"));
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> keys;
  // The expected order is not alphabetical, so the answer must keep its keys in the order they
  // were put in.
  for (const auto& [key, value] : answer->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "branch", "head", "groups"}));
  EXPECT_EQ((*answer)["groups"][0]["files"][0]["added"], 1);
  Json outside{{"cwd", repo.home.root().string()}};
  auto refused = (*body)(Args(outside, "main"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "This folder is not in a git repository");
}

}  // namespace
}  // namespace hk::owners

namespace hk::owners {
namespace {

TEST(LineAttribution, AFileWhoseDiffIsTooLongGoesWholeWithTheCountsOfItsDiff) {
  OwnersRepo repo;
  std::string before, after;
  // The number makes each line unique, and no old line equals a new one. At up to 54 bytes a line,
  // the 6,000 changed lines make a diff of about 328,000 bytes.
  for (int i = 0; i < 3000; ++i) {
    before += "an ordinary line of text number " + std::to_string(i) + " of the long file\n";
    after += "a rewritten line of text number " + std::to_string(i) + " of the long file\n";
  }
  repo.write("long.txt", before);
  repo.commit_all("long");
  repo.write("long.txt", after);
  auto lines = repo.attribute();
  const OwnerGroup* nobody = group_of(lines, std::nullopt);
  ASSERT_TRUE(nobody);
  ASSERT_EQ(nobody->files.size(), 1u);
  EXPECT_TRUE(nobody->files[0].whole);
  EXPECT_FALSE(nobody->files[0].binary);
  // Unlike a file over kBigFile, which reports 0 added lines, this one keeps its counts and loses
  // only the patch text.
  EXPECT_EQ(nobody->files[0].added, 3000u);
  EXPECT_EQ(nobody->files[0].removed, 3000u);
  EXPECT_EQ(nobody->files[0].patch, "");
}

}  // namespace
}  // namespace hk::owners
