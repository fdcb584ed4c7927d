/*
 * Checks the log from the file on disk down to the cutting of single lines. A LogFile leaves the
 * old contents alone until its first line is written, and a held one keeps its lines back until
 * claim(). Clocks are passed in as functions, so time stamps and the ten-second window of
 * RepeatGuard are tested without waiting.
 */
#include "core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/text.h"
#include "support/temp_home.h"
#include "support/log_capture.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
using hk::testing::read_text;
using hk::testing::TempHome;
using hk::testing::write_text;

TEST(LogFile, FirstLineOfARunEmptiesTheFileAndNothingBeforeIt) {
  TempHome home;
  auto path = home.root() / "runtime" / "harborkit-zuzo.log";
  write_text(path, "previous run\n");
  {
    LogFile file(path, [] { return std::int64_t{0}; });
    EXPECT_EQ(read_text(path), "previous run\n");  // a run that logs nothing leaves it alone
  }
  // 45,296,789 ms is 12 * 3,600,000 + 34 * 60,000 + 56,789, which gives the time in the prefix.
  LogFile file(path, [] { return std::int64_t{45'296'789}; });  // 12:34:56.789
  file.append("[harborkit] one");
  file.append("[harborkit] two");
  EXPECT_EQ(read_text(path), "12:34:56.789 [harborkit] one\n12:34:56.789 [harborkit] two\n");
  // The file already existed from write_text, so this also covers the permissions of a log that
  // the run did not create.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(LogFile, NeverWritesThroughASymbolicLink) {
  TempHome home;
  auto target = write_text(home.root() / "elsewhere.txt", "keep me\n");
  auto path = home.root() / "runtime" / "harborkit-zuzo.log";
  std::filesystem::create_symlink(target, path);
  LogFile file(path, [] { return std::int64_t{0}; });
  file.append("line");
  EXPECT_EQ(read_text(target), "keep me\n");
  // The refused line is not counted and append reports nothing, so a caller goes on without a log.
  EXPECT_EQ(file.written(), 0u);
}

TEST(LogFile, TakesTheLineThatCrossesTheCapThenNoMore) {
  TempHome home;
  auto path = home.root() / "runtime" / "log";
  LogFile file(path, [] { return std::int64_t{0}; });
  // Each line is the 13-byte prefix, the text and a line feed.
  std::string text(LogFile::kCap - 14, 'x');
  file.append(text);
  ASSERT_EQ(file.written(), LogFile::kCap);  // exactly at the cap: not above it
  file.append("still written");
  // The cap is compared before a line is written, not after: at exactly kCap one more line still
  // goes in whole. It adds 13 bytes of prefix, 13 of text and a line feed, 27 in all, and from
  // then on lines are dropped.
  EXPECT_EQ(file.written(), LogFile::kCap + 13 + 13 + 1);
  file.append("dropped");
  EXPECT_EQ(file.written(), LogFile::kCap + 27);
  EXPECT_EQ(std::filesystem::file_size(path), LogFile::kCap + 27);
}

TEST(LogFile, AHeldFileWritesNothingUntilClaimedThenEverything) {
  TempHome home;
  auto path = write_text(home.root() / "runtime" / "harborkit-zuzo.log", "the running instance's log\n");
  {
    // A second launch: it logs, finds the running instance and ends without claiming.
    LogFile second(path, [] { return std::int64_t{0}; }, true);
    second.append("[harborkit] the display could not be opened");
  }
  EXPECT_EQ(read_text(path), "the running instance's log\n");
  LogFile first(path, [] { return std::int64_t{1'000}; }, true);
  first.append("[harborkit] before the claim");
  EXPECT_EQ(read_text(path), "the running instance's log\n");
  // Claiming replaces the old contents, and the line held so far comes before the later one.
  first.claim();
  first.append("[harborkit] after the claim");
  EXPECT_EQ(read_text(path), "00:00:01.000 [harborkit] before the claim\n00:00:01.000 [harborkit] after the claim\n");
}

TEST(LogFile, AFifoUnderTheLogsNameNeitherBlocksNorTakesLines) {
  TempHome home;
  auto path = home.root() / "runtime" / "harborkit-zuzo.log";
  // mkfifo does not create missing parent folders.
  std::filesystem::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  LogFile file(path, [] { return std::int64_t{0}; });
  file.append("line");  // would wait for a reader for ever if opened blocking
  EXPECT_EQ(file.written(), 0u);
}

TEST(LogLine, LongLinesAndLongValuesAreCut) {
  hk::testing::capture_log();
  log_line("title " + log_value(std::string(100'000, 'v')) + " " + std::string(100'000, 'w'));
  std::string log = hk::testing::captured_log();
  // The value is cut first, to kMaxLogValue - 1 characters and an ellipsis, and then the line as a
  // whole to kMaxLogLine bytes. The "[harborkit] " prefix and the line feed come on top of that
  // limit.
  EXPECT_EQ(log, "[harborkit] " + ("title " + std::string(kMaxLogValue - 1, 'v') + "… " + std::string(100'000, 'w'))
                                      .substr(0, kMaxLogLine) +
                     "\n");
  EXPECT_EQ(log_value("short"), "short");
  // A cut never splits a character.
  hk::testing::capture_log();
  // The é takes two bytes and just its first would fit, so the whole character goes.
  log_line(std::string(kMaxLogLine - 1, 'a') + "é");
  log = hk::testing::captured_log();
  EXPECT_EQ(log, "[harborkit] " + std::string(kMaxLogLine - 1, 'a') + "\n");
}

TEST(LogTimePrefix, FormatsTheUtcTimeOfDay) {
  struct Case {
    std::int64_t ms;
    const char* want;
  } cases[] = {
      {0, "00:00:00.000 "},
      {-5'000, "00:00:00.000 "},  // a clock before 1970
      {86'399'999, "23:59:59.999 "},
      {86'400'000 + 3'723'004, "01:02:03.004 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ms);
    EXPECT_EQ(log_time_prefix(c.ms), c.want);
  }
}

TEST(RepeatGuard, HoldsCopiesForTenWholeSecondsAndCountsThem) {
  auto start = std::chrono::steady_clock::time_point{} + 1000s;
  auto now = start;
  // The guard reads the test's variable through the reference, so assigning to now moves its
  // clock.
  RepeatGuard guard([&] { return now; });
  const std::string line = "window: main focused";

  EXPECT_EQ(guard.admit(line), line);
  now = start + 1s;
  EXPECT_EQ(guard.admit(line), std::nullopt);
  now = start + 2s;
  EXPECT_EQ(guard.admit(line), std::nullopt);
  now = start + 12s;
  // The copies held at 1 s and 2 s are reported here. Writing the line restarts both the window
  // and the count, so the next report names just the copy from 15 s.
  EXPECT_EQ(guard.admit(line), "window: main focused (+2 more in the last 10s)");
  now = start + 15s;
  EXPECT_EQ(guard.admit(line), std::nullopt);
  now = start + 22s;  // exactly 10.0 s after the last write
  EXPECT_EQ(guard.admit(line), "window: main focused (+1 more in the last 10s)");
  now = start + 22s + 9999ms;
  EXPECT_EQ(guard.admit(line), std::nullopt);
  // A different line passes at once, although the window of the first is still running.
  EXPECT_EQ(guard.admit("another line"), "another line");
}

TEST(TruncateChars, CutsCharactersNotBytes) {
  struct Case {
    std::string text;
    std::size_t n;
    std::string want;
  } cases[] = {
      {"hello world", 7, "hello…"},        // the kept blank before the cut is trimmed
      {"exactly", 7, "exactly"},           // n characters come back unchanged
      {"exactly!", 7, "exactl…"},          // n+1 characters: n-1 and the ellipsis
      {"ééééé", 3, "éé…"},                 // two-byte characters
      {"日本語のテキスト", 5, "日本語の…"},
      {"ab\u3000\u3000cdefgh", 5, "ab…"},  // Unicode white space is trimmed too
      {"", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string got = truncate_chars(c.text, c.n);
    EXPECT_EQ(got, c.want);
    // The ellipsis counts towards the limit, so at most n - 1 characters of the text are kept. For
    // "hello world" and 7 that is "hello " with its blank, and trimming leaves six characters with
    // the ellipsis.
    EXPECT_LE(count_chars(got), c.n);
  }
}

}  // namespace
}  // namespace hk
