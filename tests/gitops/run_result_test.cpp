/*
 * Checks the records that cross the JSON border of the git operations. On the way out, results are
 * built by done_result or stopped_result and compared as compact text, so key order and nulls
 * count. On the way in, parsed JSON goes through read_record into an Op or Undo, and errors are
 * compared word for word. The last test sends the same faults through check_args, which adds the
 * command and argument name in front of the reader's message.
 */
#include "gitops/run_result.h"

#include <gtest/gtest.h>

#include "gitops/gitops.h"
#include "gitops_fixtures.h"
#include "shell/dispatcher.h"

namespace hk::gitops {
namespace {

using hk::testing::GitRepo;

TEST(RunResult, WritesEveryKeyInOrderWithNulls) {
  auto done = done_result("Committed abc1234: x", "abc1234", Undo{"mixed", "main", "b", "a"}, std::nullopt);
  EXPECT_EQ(to_compact(write_record(done)),
            R"({"state":"done","text":"Committed abc1234: x","hash":"abc1234","undo":{"kind":"mixed","branch":"main",)"
            R"("before":"b","after":"a"},"warning":null,"conflicts":[]})");
  // Missing optional values are written as null, so a reader finds every key each time. The list
  // of conflicts is different: with nothing in it, it is an empty array.
  auto plain = done_result("Fetched", std::nullopt, std::nullopt, "Could not go back");
  EXPECT_EQ(
      to_compact(write_record(plain)),
      R"({"state":"done","text":"Fetched","hash":null,"undo":null,"warning":"Could not go back","conflicts":[]})");
}

TEST(RunResult, StoppedResultNamesTheFirstConflict) {
  GitRepo repo;
  repo.write("c d.txt", "base\n");
  repo.commit_all("base");
  repo.run("git switch -q -c side && echo side > 'c d.txt' && git commit -q -am side");
  // The merge is meant to fail; "|| true" keeps its exit code from failing the setup. The space in
  // the file name shows that the path is reported without quotes or escapes.
  repo.run("git switch -q main && echo main > 'c d.txt' && git commit -q -am main && (git merge -q side || true)");
  auto stopped = stopped_result(repo.path(), "The merge");
  EXPECT_EQ(to_compact(write_record(stopped)),
            R"({"state":"stopped","text":"The merge stopped at c d.txt. Resolve it, then continue","hash":null,)"
            R"("undo":null,"warning":null,"conflicts":["c d.txt"]})");
  // With the merge aborted no file is in conflict, so there is no name to put in the text and the
  // general wording is used. The conflicts are thus read from the repository, not passed in.
  repo.run("git merge --abort");
  EXPECT_EQ(stopped_result(repo.path(), "The revert").text,
            "The revert stopped at a conflict. Resolve it, then continue");
}

TEST(RunResult, UndoTokenOnlyWhenHeadMoved) {
  // The path and hashes are made up: the token depends only on the values handed in, not on a
  // repository.
  HeadState before{"/r", "main", "aaaa", {}};
  EXPECT_EQ(undo_token(before, "keep", "aaaa"), std::nullopt);
  // An empty new head counts as "did not move", just like an equal one, so no undo is offered.
  EXPECT_EQ(undo_token(before, "keep", ""), std::nullopt);
  EXPECT_EQ(undo_token(before, "keep", "bbbb"), (Undo{"keep", "main", "aaaa", "bbbb"}));
  // An empty branch name stands for a detached HEAD. A token is still made and carries the empty
  // name along.
  HeadState detached{"/r", "", "aaaa", {}};
  EXPECT_EQ(undo_token(detached, "mixed", "cccc"), (Undo{"mixed", "", "aaaa", "cccc"}));
}

TEST(OpReader, ReadsByKeyWithDefaultsAndStrictTypes) {
  // The expected Op values are filled by position: kind, from, into, mode, hash, files, message,
  // stash, to, expect. Null is accepted for files and message and means absent, but for a plain
  // text such as kind it is an error. Unknown keys are skipped even when repeated, while a known
  // key may come only once.
  struct Case {
    const char* json;
    std::expected<Op, std::string> want;
  } cases[] = {
      {R"({"kind":"undo"})", Op{"undo", "", "", "", "", std::nullopt, std::nullopt, "", "", ""}},
      {R"({})", Op{}},
      {R"({"kind":"pick","hash":"abcd","into":"main","files":null})",
       Op{"pick", "", "main", "", "abcd", std::nullopt, std::nullopt, "", "", ""}},
      {R"({"kind":"amend","files":["a b","c"],"message":null,"expect":"ff"})",
       Op{"amend", "", "", "", "", std::vector<std::string>{"a b", "c"}, std::nullopt, "", "", "ff"}},
      {R"({"kind":"switch","to":"main","other":[1,2],"other":3})",
       Op{"switch", "", "", "", "", std::nullopt, std::nullopt, "", "main", ""}},
      {R"({"kind":"merge","from":"a","into":"b","mode":"squash","message":"m","stash":"s"})",
       Op{"merge", "a", "b", "squash", "", std::nullopt, std::string("m"), "s", "", ""}},
      {R"({"kind":null})", std::unexpected(std::string("invalid type: null, expected a string"))},
      {R"({"kind":"undo","kind":"undo"})", std::unexpected(std::string("duplicate field `kind`"))},
      {R"({"files":"a"})", std::unexpected(std::string("invalid type: string \"a\", expected a sequence"))},
      {R"({"files":[1]})", std::unexpected(std::string("invalid type: integer `1`, expected a string"))},
      {R"({"message":5})", std::unexpected(std::string("invalid type: integer `5`, expected a string"))},
      {R"(null)", std::unexpected(std::string("invalid type: null, expected struct Op"))},
      {R"("merge")", std::unexpected(std::string("invalid type: string \"merge\", expected struct Op"))},
      {R"([1])", std::unexpected(std::string("invalid type: sequence, expected struct Op"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Parsing has to succeed even for the faulty cases. It must also keep repeated keys, or
    // read_record could not report the duplicate.
    auto json = parse_json(c.json);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(read_record<Op>(*json), c.want);
  }
}

TEST(UndoReader, AllFourKeysAreRequiredTexts) {
  // Two rows fix the order of the checks. With kind and after both missing, kind is named; with a
  // number in before and branch missing, the wrong type is named, so types are checked while
  // reading and missing keys afterwards.
  struct Case {
    const char* json;
    std::expected<Undo, std::string> want;
  } cases[] = {
      {R"({"kind":"keep","branch":"main","before":"aa","after":"bb","x":1})", Undo{"keep", "main", "aa", "bb"}},
      {R"({"kind":"keep","branch":"main","before":"aa"})", std::unexpected(std::string("missing field `after`"))},
      {R"({"branch":"main","before":"aa"})", std::unexpected(std::string("missing field `kind`"))},
      {R"({"kind":"keep","before":5})", std::unexpected(std::string("invalid type: integer `5`, expected a string"))},
      {R"({"kind":"keep","kind":"ref","branch":"","before":"","after":""})",
       std::unexpected(std::string("duplicate field `kind`"))},
      {R"(true)", std::unexpected(std::string("invalid type: boolean `true`, expected struct Undo"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto json = parse_json(c.json);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(read_record<Undo>(*json), c.want);
  }
}

TEST(OpReader, CommandArgumentsAreRejectedBeforeAnyWork) {
  // check_args looks commands up by name, so they have to be registered first.
  register_gitops_commands();
  auto args = parse_json(R"({"cwd":"/x","undo":{"kind":"keep","branch":"main","before":"a"}})");
  ASSERT_TRUE(args.has_value());
  EXPECT_EQ(check_args("git_undo", *args),
            std::unexpected(std::string("invalid args `undo` for command `git_undo`: missing field `after`")));
  auto op = parse_json(R"({"cwd":"/x","op":{"kind":"merge","kind":"merge"}})");
  ASSERT_TRUE(op.has_value());
  EXPECT_EQ(check_args("git_plan", *op),
            std::unexpected(std::string("invalid args `op` for command `git_plan`: duplicate field `kind`")));
  auto commit = parse_json(R"({"cwd":"/x","message":"m","amend":false,"expect":""})");
  ASSERT_TRUE(commit.has_value());
  // Only four arguments are given here. Leaving out the target branch must be accepted, since a
  // commit on the current branch has none.
  EXPECT_TRUE(check_args("git_commit_staged", *commit).has_value());
}

}  // namespace
}  // namespace hk::gitops
