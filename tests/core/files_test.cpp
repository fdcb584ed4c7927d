/*
 * Runs the file readers and writers against real files, links, pipes and folders in a temporary
 * home, and checks the result on disk as well as the returned value. Reads that could block go
 * through finishes_within, so a hang shows up as a failed assertion. The later tests swap the
 * system calls the writer uses through set_write_calls, either to record their order in g_steps or
 * to make the sync fail. Those tests share g_steps and g_folder: the folder must be set and the
 * steps cleared before the recorder goes in, and set_write_calls(nullptr) must follow before
 * anything can leave the test.
 */
#include "core/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <variant>

#include "support/temp_home.h"
#include "support/waiting.h"

namespace hk {
namespace {

namespace fs = std::filesystem;
using hk::testing::read_text;
using hk::testing::TempHome;
using hk::testing::write_text;

TEST(WriteFileAtomic, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempHome home;
  auto path = home.root() / "store" / "tasks.json";
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(write_file_atomic(path, "first"));
  // A file that did not exist before gets mode 0600. The chmod below picks 0640 so that a kept
  // mode can be told from this default.
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(write_file_atomic(path, "second"));
  EXPECT_EQ(read_text(path), "second");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);  // mode kept
  // One entry means tasks.json alone; a forgotten temporary copy beside it would make two.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(WriteFileAtomic, KeepsASymbolicLinkAndReplacesItsTarget) {
  TempHome home;
  auto target = write_text(home.root() / "dotfiles" / "config.json", "old");
  auto link = home.root() / "config.json";
  fs::create_symlink(target, link);
  // The target lies in another folder than the link. A rename onto the link's own path would turn
  // the link into a plain file and leave "old" in the target, which the two checks below would
  // catch.
  ASSERT_TRUE(write_file_atomic(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_text(target), "new");
}

TEST(WriteFileAtomic, FailsWithTheSystemsSentenceWhenTheFolderIsMissing) {
  TempHome home;
  auto written = write_file_atomic(home.root() / "missing" / "x.json", "data");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory");
}

// A plain open of a FIFO for reading waits for a writer, and /dev/zero has no end, so either one
// would hang a reader that did not look at the kind of file first. Links are followed before the
// kind is judged: a link to a folder fails like the folder, a link to a plain file reads like the
// file.
TEST(ReadFile, RefusesEveryKindButARegularFileWithoutBlocking) {
  TempHome home;
  auto fifo = home.root() / "fifo.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto zero = home.root() / "zero.jsonl";
  fs::create_symlink("/dev/zero", zero);
  auto folder = home.root() / "folder.json";
  fs::create_directories(folder);
  auto to_folder = home.root() / "to-folder.json";
  fs::create_symlink(folder, to_folder);
  auto regular = write_text(home.root() / "plain.json", "{}");
  auto to_regular = home.root() / "to-plain.json";
  fs::create_symlink(regular, to_regular);
  struct Case {
    fs::path path;
    // Without a value the read must succeed with "{}", and kind is then not looked at.
    std::optional<std::string> error;
    FileError::Kind kind;
  };
  const Case cases[] = {
      {fifo, "Not a regular file", FileError::Kind::NotRegular},
      {zero, "Not a regular file", FileError::Kind::NotRegular},
      {folder, "Is a directory", FileError::Kind::System},
      {to_folder, "Is a directory", FileError::Kind::System},
      {home.root() / "missing.json", "No such file or directory", FileError::Kind::System},
      {regular, std::nullopt, FileError::Kind::System},
      {to_regular, std::nullopt, FileError::Kind::System},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    // Two layers come back: the outer value tells whether the read finished in time, the inner one
    // whether it succeeded.
    auto read = hk::testing::finishes_within([path = c.path] { return read_regular_file(path); });
    ASSERT_TRUE(read.has_value()) << "the read did not come back";
    if (!c.error) {
      ASSERT_TRUE(*read) << read->error().text;
      EXPECT_EQ(**read, "{}");
      continue;
    }
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->error().text, *c.error);
    EXPECT_EQ(read->error().kind, c.kind);
    // read_file reports the same sentence as a bare string. It runs here without a time limit,
    // after the guarded read of the same path has come back.
    EXPECT_EQ(read_file(c.path).error(), *c.error);
  }
}

TEST(ReadFile, CappedReadsRefuseBiggerFilesAndLinksWhenAsked) {
  TempHome home;
  auto four = write_text(home.root() / "four.txt", "abcd");
  auto big = write_text(home.root() / "big.txt", std::string(200000, 'x'));
  auto link = home.root() / "link.txt";
  fs::create_symlink(four, link);
  auto fifo = home.root() / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::uint64_t limit;
    LinkRule links;
    // A string is the content a successful read must give; a kind is the failure expected instead.
    std::variant<std::string, FileError::Kind> result;
  };
  // The limit is inclusive: four bytes pass with limit 4 and fail with limit 3, and the
  // 200000-byte file does the same at 200000 and 199999.
  const Case cases[] = {
      {four, 4, LinkRule::Follow, std::string("abcd")},
      {four, 3, LinkRule::Follow, FileError::Kind::TooLarge},
      {big, 200000, LinkRule::Refuse, std::string(200000, 'x')},
      {big, 199999, LinkRule::Follow, FileError::Kind::TooLarge},
      {link, 4, LinkRule::Follow, std::string("abcd")},
      {link, 4, LinkRule::Refuse, FileError::Kind::System},
      {fifo, 4, LinkRule::Follow, FileError::Kind::NotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " limit " + std::to_string(c.limit));
    auto read = hk::testing::finishes_within([&c] { return read_regular_file(c.path, c.limit, c.links); });
    ASSERT_TRUE(read.has_value()) << "the read did not come back";
    if (const auto* text = std::get_if<std::string>(&c.result)) {
      ASSERT_TRUE(*read) << read->error().text;
      EXPECT_EQ(**read, *text);
      continue;
    }
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->error().kind, std::get<FileError::Kind>(c.result));
  }
  EXPECT_EQ(read_regular_file(four, 3).error().text, "The file is larger than 3 bytes");
  // ELOOP is what open reports for a symbolic link under O_NOFOLLOW, so a refused link can be told
  // from a missing file by its code.
  EXPECT_EQ(read_regular_file(link, 4, LinkRule::Refuse).error().code, ELOOP);
  auto fd = open_regular_file(big);
  ASSERT_TRUE(fd);
  // Both reads share the descriptor's position. The first takes 70000 of the 200000 bytes, so the
  // second gets the remaining 130000 although it asks for up to 1000000.
  EXPECT_EQ(read_up_to(fd->get(), 70000).value(), std::string(70000, 'x'));
  EXPECT_EQ(read_up_to(fd->get(), 1000000).value().size(), 130000u);
}

TEST(WriteFileAtomic, RefusesALinkWhoseTargetDoesNotExist) {
  TempHome home;
  auto outside = home.root() / "elsewhere" / "config.json";
  fs::create_directories(outside.parent_path());
  auto link = home.root() / "config" / "config.json";
  fs::create_directories(link.parent_path());
  fs::create_symlink(outside, link);
  // replace_file is used because its error carries the kind and the link's target, where
  // write_file_atomic gives text only.
  auto written = replace_file(link, "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, FileError::Kind::DanglingLink);
  EXPECT_EQ(written.error().link_target, outside);
  EXPECT_EQ(written.error().text, "The link points to " + outside.string() + ", which does not exist");
  EXPECT_FALSE(fs::exists(outside));  // nothing was made where the link points
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(std::distance(fs::directory_iterator(link.parent_path()), fs::directory_iterator()), 1);
}

// A pid no process has: a child that was started and reaped.
pid_t gone_pid() {
  pid_t pid = ::fork();
  // _exit skips the exit handlers and the flushing of buffers copied from the test process, which
  // could otherwise print its output twice.
  if (pid == 0) ::_exit(0);
  // Until it is waited for, the ended child is a zombie and its pid still counts as existing.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(RemoveStaleTempFiles, RemovesOnlyTheCopiesOfWritersThatAreGone) {
  TempHome home;
  auto dir = home.root() / "config";
  pid_t gone = gone_pid();
  // For example, ("tasks.json", 41, "-12-ab") gives ".tasks.json.tmp-41-12-ab".
  auto name = [](const char* file, pid_t pid, const char* rest) {
    return "." + std::string(file) + ".tmp-" + std::to_string(pid) + rest;
  };
  const std::string removed[] = {name("config.json", gone, "-0-1f3a"), name("tasks.json", gone, "-12-ab")};
  // Each name misses one condition for removal: a writer that is gone, a well-formed ending, a
  // pid, or the leading dot.
  const std::string kept[] = {
      "config.json",
      name("config.json", 1, "-0-1f3a"),          // its writer still runs
      name("config.json", ::getpid(), "-0-1f3a"),  // this process may be saving it right now
      name("config.json", gone, "-0-xyz"),         // not a name the writer gives
      ".config.json.tmp-",
      "config.json.tmp-" + std::to_string(gone) + "-0-1",
  };
  for (const auto& file : removed) write_text(dir / file, "half");
  for (const auto& file : kept) write_text(dir / file, "keep");
  fs::create_directories(dir / name("trackers.json", gone, "-0-1"));  // a folder is never removed
  // The count covers the two files in removed; the folder with a matching name adds nothing to it.
  EXPECT_EQ(remove_stale_temp_files(dir), 2u);
  for (const auto& file : removed) EXPECT_FALSE(fs::exists(dir / file)) << file;
  for (const auto& file : kept) EXPECT_TRUE(fs::exists(dir / file)) << file;
  EXPECT_TRUE(fs::is_directory(dir / name("trackers.json", gone, "-0-1")));
}

TEST(WriteNewFile, CreatesWholeButNeverReplaces) {
  TempHome home;
  auto dir = home.root() / "notes";
  fs::create_directories(dir);
  // The result has three outcomes: true when the file was created, false when the name is taken,
  // and an error when the system refuses.
  EXPECT_EQ(write_new_file(dir / "img-a-1.png", "first"), (std::expected<bool, std::string>(true)));
  EXPECT_EQ(fs::status(dir / "img-a-1.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(write_new_file(dir / "img-a-1.png", "second"), (std::expected<bool, std::string>(false)));
  EXPECT_EQ(read_text(dir / "img-a-1.png"), "first");
  // The link points nowhere, so an existence check that follows links would call the name free. It
  // must count as taken, and nothing may be created through it.
  fs::create_symlink("elsewhere", dir / "img-a-2.png");
  EXPECT_EQ(write_new_file(dir / "img-a-2.png", "third"), (std::expected<bool, std::string>(false)));
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  // No temporary file is left behind either way.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  EXPECT_EQ(write_new_file(home.root() / "missing" / "x", "y"),
            (std::expected<bool, std::string>(std::unexpected("No such file or directory"))));
}

TEST(CreateUniqueFile, NeverReplacesAnExistingFile) {
  TempHome home;
  // The name is prefix, number and suffix. When config.backup-1700.json is taken, the next try
  // puts a counter before the suffix: config.backup-1700-1.json.
  auto a = create_unique_file(home.root(), "config.backup-", 1700, ".json", "a");
  auto b = create_unique_file(home.root(), "config.backup-", 1700, ".json", "b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->filename(), "config.backup-1700.json");
  EXPECT_EQ(b->filename(), "config.backup-1700-1.json");
  EXPECT_EQ(read_text(*a), "a");
  EXPECT_EQ(read_text(*b), "b");
}

TEST(SetAsideBroken, MovesTheFileAsideUnderAFreshName) {
  TempHome home;
  auto path = write_text(home.root() / "tasks.json", "{broken");
  auto aside = set_aside_broken(path);
  ASSERT_TRUE(aside);
  EXPECT_FALSE(fs::exists(path));
  // The ending is left open here, so the test does not depend on how the fresh name is made
  // unique.
  EXPECT_TRUE(aside->filename().string().starts_with("tasks.json.broken-"));
  EXPECT_EQ(read_text(*aside), "{broken");
}

}  // namespace
}  // namespace hk

namespace hk {
namespace {

// What the recording calls saw, in order: "open {name}", "fsync {name}", "rename {from} {to}",
// names relative to the folder written in ("." for the folder itself).
std::vector<std::string> g_steps;
// Must be a canonical path: names are made relative by comparing text alone, while /proc/self/fd
// gives paths with links already resolved.
fs::path g_folder;

// The temporary name holds the pid and other changing parts, so it is reduced to "temp" to let the
// tests compare whole lists of steps.
std::string name_in_folder(const fs::path& path) {
  auto relative = path.lexically_relative(g_folder).string();
  if (relative.starts_with(".tasks.json.tmp-")) return "temp";
  return relative;
}
// The step is noted before the real call, so a call that fails is recorded too.
int recording_open(const char* path, int flags, mode_t mode) {
  g_steps.push_back("open " + name_in_folder(path));
  return ::open(path, flags, mode);
}
// fsync gets a descriptor without a name, so the path is looked up through /proc. A failed lookup
// is recorded as "?" and the sync still runs.
int recording_fsync(int fd) {
  std::error_code ec;
  auto path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  g_steps.push_back("fsync " + (ec ? std::string("?") : name_in_folder(path)));
  return ::fsync(fd);
}
int recording_rename(const char* from, const char* to) {
  g_steps.push_back("rename " + name_in_folder(from) + " " + name_in_folder(to));
  return ::rename(from, to);
}
const WriteCalls kRecording{recording_open, recording_fsync, recording_rename};

// The order is what protects against a crash: renaming before the data is synced could leave
// tasks.json incomplete, and without the folder's sync the rename itself could be lost.
TEST(WriteFileAtomic, SyncsTheDataBeforeTheRenameAndTheFolderAfterIt) {
  TempHome home;
  g_folder = fs::canonical(home.root());
  g_steps.clear();
  set_write_calls(&kRecording);
  auto written = write_file_atomic(g_folder / "tasks.json", "data");
  // The real calls are restored before the first ASSERT, which returns from the test when it fails
  // and would leave the recorder in place for later tests.
  set_write_calls(nullptr);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(g_steps, (std::vector<std::string>{"open temp", "fsync temp", "rename temp tasks.json", "open .",
                                               "fsync ."}));
}

TEST(WriteFileAtomic, APutOffWriteIsWholeAtOnceAndSyncedWhenAsked) {
  TempHome home;
  g_folder = fs::canonical(home.root());
  g_steps.clear();
  set_write_calls(&kRecording);
  auto written = replace_file(g_folder / "tasks.json", "data", Durability::Later);
  // The steps are copied at each stage because g_steps is cleared for the next one; the checks
  // wait until the real calls are back.
  std::vector<std::string> before_sync = g_steps;
  std::string text = read_text(g_folder / "tasks.json");
  g_steps.clear();
  sync_put_off_writes();
  std::vector<std::string> synced = g_steps;
  g_steps.clear();
  // A second sync must find nothing left to do, which shows that the first one emptied the list of
  // put-off writes.
  sync_put_off_writes();
  set_write_calls(nullptr);
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(text, "data");
  EXPECT_EQ(before_sync, (std::vector<std::string>{"open temp", "rename temp tasks.json"}));
  EXPECT_EQ(synced, (std::vector<std::string>{"open tasks.json", "fsync tasks.json", "open .", "fsync ."}));
  EXPECT_TRUE(g_steps.empty());
}

int failing_fsync(int) {
  // errno is set as the real call would set it, since the writer's error text is expected to be
  // the one for ENOSPC.
  errno = ENOSPC;
  return -1;
}
// The rename is the real one, so a writer that carried on after the failed sync would replace the
// file and the test would read "new".
const WriteCalls kFullDisk{recording_open, failing_fsync, ::rename};

TEST(WriteFileAtomic, AFailedSyncLeavesTheOldFileAndNoTemporaryFile) {
  TempHome home;
  g_folder = fs::canonical(home.root()) / "store";
  fs::create_directories(g_folder);
  auto path = g_folder / "tasks.json";
  // Written with the real calls, so that there is an old file to keep when the sync fails.
  ASSERT_TRUE(write_file_atomic(path, "old"));
  set_write_calls(&kFullDisk);
  auto written = write_file_atomic(path, "new");
  set_write_calls(nullptr);
  EXPECT_EQ(written, std::unexpected(errno_text(ENOSPC)));
  EXPECT_EQ(read_text(path), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(g_folder), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace hk

namespace hk {
namespace {

// A text given in pieces is written as if joined, however many pieces (past the system's
// limit of one write call) and wherever the empty ones are.
TEST(WriteFileAtomic, WritesPiecesAsOneText) {
  hk::testing::TempHome home;
  std::vector<std::string> owned;
  std::string joined;
  for (int i = 0; i < 2500; ++i) {
    // Every seventh piece is empty, as are those where i is a multiple of 300. Others vary in
    // length and letter, so a lost or swapped piece shows: i = 8 gives eight times 'i', i = 27
    // gives 27 times 'b'.
    owned.push_back(i % 7 == 0 ? std::string() : std::string(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26)));
    joined += owned.back();
  }
  // The views point into owned, so they are made after the loop; a growing vector moves its
  // strings and would leave earlier views dangling.
  std::vector<std::string_view> pieces(owned.begin(), owned.end());
  auto written = write_file_atomic(home.root() / "links.json", pieces);
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(read_file(home.root() / "links.json"), joined);
}

// A read file keeps room past its end for a parser that reads ahead, also when its size was
// not known ahead.
TEST(ReadFile, KeepsSlackPastTheEnd) {
  hk::testing::TempHome home;
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(65536), std::size_t(300001)}) {
    SCOPED_TRACE(size);
    std::string text(size, 'x');
    ASSERT_TRUE(write_file_atomic(home.root() / "f", text));
    auto read = read_regular_file(home.root() / "f");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, text);
    // The slack is checked as capacity, not size: the text itself must stay exactly as long as the
    // file.
    EXPECT_GE(read->capacity(), size + kReadSlack);
  }
  // Files under /proc report a size of zero although they have content, so the reader has to grow
  // its buffer as it goes and still leave the slack.
  auto status = read_regular_file("/proc/self/status");
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Name:"), std::string::npos);
  EXPECT_GE(status->capacity(), status->size() + kReadSlack);
}

}  // namespace
}  // namespace hk
