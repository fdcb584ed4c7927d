// The git runs a one-owner commit starts ahead of time: one whose input comes later (or never),
// and the probe that names HEAD without starting git for each question.
#include "owners/owner_git.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/text.h"
#include "owners_fixture.h"

namespace hk::owners {
namespace {

namespace fs = std::filesystem;
using testing::GitRepo;
using testing::OwnersRepo;

// Checks, on real repositories, a git run that starts before its input is known and a probe that
// answers for HEAD again and again. A LateInputGit ends in one of two ways: finish hands over the
// input and returns git's output or its error, while cancel, or dropping the object, leaves
// nothing stored. Separate git commands then look at the repository, so the checks don't rest on
// the helper's own word. A HeadProbe is started once and must follow commits and checkouts made
// after that.
TEST(LateInputGit, ActsOnInputGivenAfterItStarted) {
  OwnersRepo repo;
  auto blob = LateInputGit::start(repo.path(), {"hash-object", "-w", "--stdin", "--path=a.txt"}, std::nullopt);
  ASSERT_TRUE(blob) << blob.error();
  // git is already running and waits for its input.
  repo.run("git commit -q --allow-empty -m meanwhile");
  auto id = (*blob)->finish("given late\n");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(repo.run("git cat-file -p " + std::string(trim(*id))), "given late\n");
}

TEST(LateInputGit, CancelledItDoesNothing) {
  OwnersRepo repo;
  // Without -w git only names the blob and stores nothing, so the id stays missing unless another
  // run writes it.
  std::string id(trim(repo.run("printf 'never written\\n' | git hash-object --stdin")));
  {
    auto blob = LateInputGit::start(repo.path(), {"hash-object", "-w", "--stdin", "--path=a.txt"}, std::nullopt);
    ASSERT_TRUE(blob) << blob.error();
    (*blob)->cancel();
  }
  {
    // Dropped unfinished, it is cancelled too.
    auto blob = LateInputGit::start(repo.path(), {"hash-object", "-w", "--stdin", "--path=a.txt"}, std::nullopt);
    ASSERT_TRUE(blob) << blob.error();
  }
  EXPECT_EQ(repo.run("git cat-file -e " + id + " 2>/dev/null && echo found || echo missing"), "missing\n");
  // grep -c prints 0 but exits with 1 when nothing matches; || true keeps that from counting as a
  // failed command.
  EXPECT_EQ(repo.run("ls .git/objects/*/ | grep -c tmp_obj || true"), "0\n");
}

TEST(LateInputGit, WorksOnTheIndexItWasGivenAndReportsGitsError) {
  OwnersRepo repo;
  const fs::path index = repo.home.root() / "copy-of-index";
  fs::copy_file(repo.dir / ".git" / "index", index);
  const std::string blob(trim(repo.run("printf 'one\\n' | git hash-object -w --stdin")));
  auto update = LateInputGit::start(repo.path(), {"update-index", "--add", "--remove", "-z", "--index-info"},
                                    index.string());
  ASSERT_TRUE(update) << update.error();
  // With -z each entry ends in a NUL, built by length here because "\0" as a literal would append
  // nothing.
  auto done = (*update)->finish("100644 " + blob + "\tnew.txt" + std::string(1, '\0'));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(repo.run("GIT_INDEX_FILE=" + index.string() + " git ls-files"), "a.txt\nnew.txt\n");
  EXPECT_EQ(repo.run("git ls-files"), "a.txt\n");

  auto broken = LateInputGit::start(repo.path(), {"update-index", "--index-info"}, index.string());
  ASSERT_TRUE(broken) << broken.error();
  auto refused = (*broken)->finish("not an index line\n");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("not an index line"), std::string::npos) << refused.error();
}

TEST(HeadProbe, NamesHeadAsItIsAtEachQuestion) {
  OwnersRepo repo;
  auto probe = HeadProbe::start(repo.path());
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->head(), repo.head());
  repo.run("git commit -q --allow-empty -m next");
  EXPECT_EQ(probe->head(), repo.head());
  repo.run("git checkout -q --detach HEAD~1");
  EXPECT_EQ(probe->head(), repo.head());
}

TEST(HeadProbe, CannotTellWithoutCommits) {
  GitRepo repo;
  auto probe = HeadProbe::start(repo.path());
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->head(), std::nullopt);
  repo.write("a.txt", "a\n");
  repo.commit_all("first");
  // The same probe answers once a commit exists, so its earlier nullopt must not be remembered.
  EXPECT_EQ(probe->head(), repo.head());
}

}  // namespace
}  // namespace hk::owners
