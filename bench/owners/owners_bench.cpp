// owners_bench.cpp: change ownership against plain git and cat.
//
// pending_lines: a repository of 20,000 tracked files with 1,000 changed (two of them binary,
// one of 25 MiB), and 20 Claude Code sessions whose transcripts (300 MB in all) hold 5,000
// edits of those files among ordinary records. The view is computed cold (empty edit cache)
// and warm in a child process, which also reports its peak memory; the parent times `cat` of
// the transcripts and `git status` + `git diff HEAD` of the same tree.
// commit_lines: 3 changed files of a 50,000-file repository, committed through commit_lines
// and through a plain `git add` + `git commit`; each round is undone before the next.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/huge_pages.h"
#include "core/json.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/runtime.h"
#include "owners/commit_lines.h"
#include "owners/line_attribution.h"
#include "owners/transcript_edits.h"
#include "programs/git_runner.h"
#include "programs/shell_path.h"
#include "sessions/registry.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The 200 x 100 = 20,000 modules are divided by kChanged to get the distance between changed
// files, here 20. write_transcripts and make_pending_repo must use the same distance, or the
// recorded edits would name files that did not change.
constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 100;
constexpr int kChanged = 1000;
constexpr int kSessions = 20;
constexpr int kLines = 30;
constexpr int kRounds = 5;
constexpr int kCommitFolders = 500;

// Replaces the whole content. It makes no folders, so the parent has to exist already.
void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// True only if git started and ended with code 0; otherwise the reason goes to stderr. args must
// not be empty, since its first word names the command in that message, and out is left as it was
// on failure.
bool git(const fs::path& repo, std::vector<std::string> args, std::string* out = nullptr) {
  hk::ProcessOptions o;
  o.argv = {"git", "-C", repo.string()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  auto r = hk::run_process(o);
  if (!r || r->code != 0) {
    std::fprintf(stderr, "git %s failed: %s\n", args.front().c_str(), r ? r->err.c_str() : r.error().text.c_str());
    return false;
  }
  if (out) *out = std::move(r->out);
  return true;
}

std::string line_text(int file, int line, int version) {
  return fmt::format("file {} line {} holds value {}", file, line, line % 7 == 0 ? version : 0);
}

std::string file_text(int file, int version) {
  std::string text;
  for (int line = 0; line < kLines; ++line) text += line_text(file, line, version) + "\n";
  return text;
}

// Index 12345 becomes pkg123/module045.txt.
fs::path module_path(const fs::path& repo, int index) {
  return repo / fmt::format("pkg{:03}", index / kFilesPerFolder) / fmt::format("module{:03}.txt", index % kFilesPerFolder);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes a copy, so the caller's order stays. The list must not be empty; of five values it returns
// the third smallest.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Counts n milliseconds from 10:00:00, so 61234 gives 10:01:01.234. The hour is fixed, so times
// would repeat after 3,600,000; the 5,000 edits span five seconds.
std::string stamp(int n) { return fmt::format("2025-03-01T10:{:02}:{:02}.{:03}Z", (n / 60000) % 60, (n / 1000) % 60, n % 1000); }

// The edit lines of each session and the padding that brings the transcripts to their size.
void write_transcripts(const fs::path& folder, const fs::path& repo, std::uint64_t total_bytes,
                       std::vector<std::string>& paths) {
  // One string of finished JSON lines for each session, filled first and then mixed with padding
  // when the files are written.
  std::vector<std::string> edits(kSessions);
  int made = 0;
  for (int i = 0; i < kChanged; ++i) {
    int index = i * (kFolders * kFilesPerFolder / kChanged);
    // Files go to the sessions in turn, so each session gets 50 files and 250 edits.
    int session = i % kSessions;
    // Steps over exactly the lines whose text line_text changes with the version.
    for (int line = 0; line < kLines; line += 7) {
      // Patch positions count from 1 while line_text counts from 0. The removed and added texts
      // come from line_text as well, so they match what make_pending_repo commits and then writes.
      hk::Json hunk{{"oldStart", line + 1}, {"lines", {"-" + line_text(index, line, 0), "+" + line_text(index, line, 1)}}};
      // The counter runs across all sessions, so every edit has its own time and the times rise
      // within each transcript.
      edits[session] += hk::Json{{"type", "user"}, {"timestamp", stamp(made++)},
                                 {"toolUseResult",
                                  {{"filePath", module_path(repo, index).string()},
                                   {"structuredPatch", hk::Json::array({hunk})}}}}
                            .dump() +
                        "\n";
    }
  }
  // This record and the next are the padding: single long lines without a structuredPatch, so they
  // add bytes to read but no edits.
  const std::string chat = hk::Json{{"type", "assistant"},
                                    {"message", {{"content", std::string(6000, 'w')}}},
                                    {"timestamp", "2025-03-01T09:00:00Z"}}
                               .dump() +
                           "\n";
  const std::string read = hk::Json{{"type", "user"},
                                    {"toolUseResult",
                                     {{"type", "text"}, {"file", {{"filePath", "/x"}, {"content", std::string(12000, 'r')}}}}}}
                               .dump() +
                           "\n";
  for (int s = 0; s < kSessions; ++s) {
    fs::path path = folder / fmt::format("session{:02}.jsonl", s);
    std::ofstream out(path, std::ios::binary);
    // Each session gets an equal share: 300 MiB over 20 sessions is 15 MiB each. The loop stops
    // after the record that reaches it, so a file may end slightly larger.
    std::uint64_t budget = total_bytes / kSessions;
    std::uint64_t written = 0;
    std::size_t pos = 0;
    // Edits are spread through the padding, as a long session records them.
    while (written < budget) {
      // The size so far, counted in chat records, picks the padding. At 0 the remainder is 0, so
      // each transcript begins with the long read record.
      const std::string& pad = (written / chat.size()) % 3 == 0 ? read : chat;
      out << pad;
      written += pad.size();
      // At most two edits follow each padding record. pos stays at the start of a line and every
      // edit ends in a newline, so the search below finds one.
      for (int k = 0; k < 2 && pos < edits[s].size(); ++k) {
        std::size_t nl = edits[s].find('\n', pos);
        out << edits[s].substr(pos, nl + 1 - pos);
        written += nl + 1 - pos;
        pos = nl + 1;
      }
    }
    // Writes the edits a small budget left no room for, so the number of edits doesn't depend on
    // the transcript size. When none are left this adds an empty string.
    out << edits[s].substr(pos);
    paths.push_back(path.string());
  }
}

// Fills the registry of the calling process only. The measuring child is started as a new program
// and shares no memory with its parent, so it has to call this itself.
void register_sessions(const std::vector<std::string>& paths, const fs::path& repo) {
  auto registry = hk::sessions::sessions_registry();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    registry->sessions[fmt::format("s{}", i)] =
        hk::sessions::PublishedSession{paths[i], repo.string(), hk::sessions::AgentKind::Claude, 0,
                                       fmt::format("session {}", i), {}, 0, std::make_shared<const std::string>("{}")};
  }
}

// The whole piece of work that is timed: find the repository root, collect the sessions' edits for
// it and compute the view. A failure ends the process with code 1, which the parent reports.
std::size_t pending(const std::string& repo) {
  auto root = hk::repo_root(repo);
  if (!root) std::exit(1);
  auto lines = hk::owners::lines_by_owner(*root, hk::owners::sessions_edits_for_repo(*root));
  if (!lines) {
    std::fprintf(stderr, "pending_lines failed: %s\n", lines.error().c_str());
    std::exit(1);
  }
  return lines->view.groups.size();
}

// The child: cold and warm views, and the peak memory of doing them.
int measure_child(const fs::path& repo, const fs::path& transcripts) {
  hk::keep_big_blocks_mapped();
  std::vector<std::string> paths;
  // The names must follow the same pattern as in write_transcripts, because only the folder is
  // passed to the child.
  for (int s = 0; s < kSessions; ++s) paths.push_back((transcripts / fmt::format("session{:02}.jsonl", s)).string());
  register_sessions(paths, repo);
  std::vector<double> cold, warm;
  std::size_t groups = 0;
  for (int i = 0; i < kRounds; ++i) {
    // Emptied before the clock starts, so the first call of each round is cold. The second call
    // finds what the first left in the cache and is the warm one.
    hk::owners::reset_transcript_edit_cache();
    auto start = Clock::now();
    groups = pending(repo.string());
    cold.push_back(ms_since(start));
    start = Clock::now();
    pending(repo.string());
    warm.push_back(ms_since(start));
  }
  // VmHWM belongs to this program alone; getrusage's peak would include the parent's, which
  // started this process.
  long peak_kb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // Skips the six characters of the label; strtol passes over the blanks and stops before the
    // unit, so "VmHWM:   1234 kB" gives 1234. The peak stays 0 if the line is absent.
    if (line.starts_with("VmHWM:")) peak_kb = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  // The parent reads these four values back with sscanf in this order, so both formats must change
  // together.
  std::printf("%f %f %ld %zu\n", median(cold), median(warm), peak_kb, groups);
  return 0;
}

void isolate_git(const fs::path& dir) {
  ::setenv("HOME", dir.c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", (dir / "gitconfig").c_str(), 1);
  // git commit needs a name and an address, and the user's own settings are shut out by the
  // variables above.
  write_file(dir / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@example.com\n[init]\n\tdefaultBranch = main\n");
  if (const char* path = std::getenv("PATH")) *hk::lock_shell_path_cache() = hk::ShellPathCache{true, path};
}

bool make_pending_repo(const fs::path& repo) {
  fs::create_directories(repo);
  if (!git(repo, {"init", "-q"})) return false;
  for (int i = 0; i < kFolders * kFilesPerFolder; ++i) {
    // Every hundredth index starts a new folder, which must exist before its first file is
    // written.
    if (i % kFilesPerFolder == 0) fs::create_directories(module_path(repo, i).parent_path());
    write_file(module_path(repo, i), file_text(i, 0));
  }
  write_file(repo / "assets" / "a.bin", "");
  fs::create_directories(repo / "assets");
  // The length is given because the text starts with a zero byte, where a plain C string would end
  // at once. Ten bytes are the nine written here plus the closing zero.
  write_file(repo / "assets" / "a.bin", std::string("\0\1\2 first", 10));
  write_file(repo / "assets" / "b.bin", std::string("\0\3\4 first", 10));
  std::string big;
  // Adds lines until the text reaches 25 MiB, 26,214,400 bytes. It is kept so that the change
  // below can be the same text with one line added.
  for (int i = 0; big.size() < (25u << 20); ++i) big += fmt::format("log line {} of the big file\n", i);
  write_file(repo / "big.log", big);
  if (!git(repo, {"add", "-A"}) || !git(repo, {"commit", "-q", "-m", "generated"})) return false;
  // 997 modules, 2 binaries and the big file change.
  for (int i = 0; i < kChanged - 3; ++i) {
    int index = i * (kFolders * kFilesPerFolder / kChanged);
    write_file(module_path(repo, index), file_text(index, 1));
  }
  write_file(repo / "assets" / "a.bin", std::string("\0\1\2 second", 11));
  write_file(repo / "assets" / "b.bin", std::string("\0\3\4 second", 11));
  write_file(repo / "big.log", big + "one more line\n");
  // Besides checking that git can read the tree, status refreshes the file times kept in the
  // index, so the timed commands later don't pay for that.
  return git(repo, {"status", "--porcelain"});
}

int commit_bench(const fs::path& dir) {
  fs::path repo = dir / "commit-repo";
  fs::create_directories(repo);
  if (!git(repo, {"init", "-q"})) return 1;
  for (int i = 0; i < kCommitFolders * kFilesPerFolder; ++i) {
    fs::path path = repo / fmt::format("pkg{:03}", i / kFilesPerFolder) / fmt::format("module{:03}.txt", i % kFilesPerFolder);
    if (i % kFilesPerFolder == 0) fs::create_directories(path.parent_path());
    write_file(path, file_text(i, 0));
  }
  if (!git(repo, {"add", "-A"}) || !git(repo, {"commit", "-q", "-m", "generated"})) return 1;
  // From an early, a middle and the very last folder; the last path is file 49,999 of 50,000.
  const std::vector<std::string> files{"pkg010/module001.txt", "pkg200/module050.txt", "pkg499/module099.txt"};
  auto change = [&] {
    // The text is built from k and not from the module's own number, so all 30 lines of each file
    // differ from the committed ones.
    for (std::size_t k = 0; k < files.size(); ++k) write_file(repo / files[k], file_text(static_cast<int>(k), 1));
  };
  change();
  git(repo, {"status", "--porcelain"});
  // No sessions are registered for this part, and lines_by_owner below gets an empty set of edits.
  hk::sessions::reset_sessions_registry();
  std::vector<double> ours, plain;
  // Six passes for five results, as the first is thrown away.
  for (int i = 0; i <= kRounds; ++i) {
    auto lines = hk::owners::lines_by_owner(repo.string(), {});
    if (!lines || lines->view.groups.empty()) return 1;
    // Taken again in each pass, before the clock starts, so commit_lines gets a value from the
    // current state and computing the view is not part of its time.
    std::string seen = lines->view.groups[0].seen;
    auto start = Clock::now();
    auto done = hk::owners::commit_lines(repo.string(), std::nullopt, files, "Bench commit", seen);
    double ms = ms_since(start);
    if (!done) {
      std::fprintf(stderr, "commit_lines failed: %s\n", done.error().c_str());
      return 1;
    }
    // A plain reset moves the branch and the index back one commit but leaves the working files
    // alone, so the same three changes are pending again for the plain commit.
    if (!git(repo, {"reset", "-q", "HEAD~1"})) return 1;
    start = Clock::now();
    std::vector<std::string> add{"add", "--"};
    add.insert(add.end(), files.begin(), files.end());
    if (!git(repo, add) || !git(repo, {"commit", "-q", "-m", "Bench commit"})) return 1;
    double plain_ms = ms_since(start);
    if (!git(repo, {"reset", "-q", "HEAD~1"})) return 1;
    if (i == 0) continue;  // warm-up
    ours.push_back(ms);
    plain.push_back(plain_ms);
  }
  std::printf("commit_lines, 3 files of %d:  median %.1f ms over %d rounds\n", kCommitFolders * kFilesPerFolder,
              median(ours), kRounds);
  std::printf("git add + git commit:        median %.1f ms\n", median(plain));
  std::printf("ratio: %.2f (target at most 2)\n", median(ours) / median(plain));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  hk::use_huge_pages();  // as the application does at start
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    hk::ignore_sigpipe();  // as the application does: a git that ends early fails its input's write
    // The child inherits the environment but not the parent's memory, so the cache that
    // isolate_git filled has to be filled again here.
    if (const char* path = std::getenv("PATH")) *hk::lock_shell_path_cache() = hk::ShellPathCache{true, path};
    return measure_child(argv[2], argv[3]);
  }
  std::uint64_t megabytes = 300;
  // Stops one short of the end, so the option is ignored when no value follows it.
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--transcript-mb") == 0) megabytes = std::strtoull(argv[i + 1], nullptr, 10);
  }
  auto dir = hk::make_private_temp_dir("harborkit-bench-owners-");
  if (!dir) return 1;
  // Must come before the first git command, so that none of them reads the user's configuration.
  isolate_git(*dir);
  if (std::getenv("OWNERS_BENCH_ONLY_COMMIT")) return commit_bench(*dir);
  fs::path repo = *dir / "repo";
  fs::path transcripts = *dir / "transcripts";
  // Beside the repository and not in it, or git status would list the transcripts as untracked
  // files.
  fs::create_directories(transcripts);
  auto start = Clock::now();
  if (!make_pending_repo(repo)) return 1;
  std::vector<std::string> paths;
  write_transcripts(transcripts, repo, megabytes << 20, paths);
  std::printf("fixture: %d tracked files, %d changed (2 binary, one of 25 MiB), %d sessions, %llu MB of "
              "transcripts (generated in %.1f s)\n",
              kFolders * kFilesPerFolder + 3, kChanged, kSessions, static_cast<unsigned long long>(megabytes),
              ms_since(start) / 1000);

  std::vector<double> cat_ms, git_ms;
  for (int i = 0; i <= kRounds; ++i) {
    hk::ProcessOptions cat;
    // The last "cat" becomes $0 of the script and the paths added after it become "$@". The output
    // goes to /dev/null, so no transcript text passes through this program.
    cat.argv = {"sh", "-c", "cat \"$@\" > /dev/null", "cat"};
    cat.argv.insert(cat.argv.end(), paths.begin(), paths.end());
    auto t = Clock::now();
    if (!hk::run_process(cat)) return 1;
    double c = ms_since(t);
    t = Clock::now();
    std::string status, diff;
    if (!git(repo, {"status", "--porcelain"}, &status) || !git(repo, {"diff", "HEAD"}, &diff)) return 1;
    double g = ms_since(t);
    if (i == 0) continue;
    cat_ms.push_back(c);
    git_ms.push_back(g);
  }
  hk::ProcessOptions child;
  // Starts this same program again; the four arguments lead to the child branch at the top of
  // main. A process of its own keeps the fixture text and the captured git output out of the
  // measured peak.
  child.argv = {"/proc/self/exe", "--child", repo.string(), transcripts.string()};
  auto measured = hk::run_process(child);
  if (!measured || measured->code != 0) {
    std::fprintf(stderr, "the measuring child failed: %s\n", measured ? measured->err.c_str() : "");
    return 1;
  }
  double cold = 0, warm = 0;
  long rss_kb = 0;
  std::size_t groups = 0;
  std::sscanf(measured->out.c_str(), "%lf %lf %ld %zu", &cold, &warm, &rss_kb, &groups);
  double cat = median(cat_ms), plain = median(git_ms);
  std::printf("cat of the transcripts:       median %.1f ms\n", cat);
  std::printf("git status + git diff HEAD:   median %.1f ms\n", plain);
  std::printf("pending_lines cold:           median %.1f ms, %zu groups\n", cold, groups);
  std::printf("pending_lines warm:           median %.1f ms\n", warm);
  // The cold view is compared with reading all transcripts plus git's work, the warm one with
  // git's work alone, since the edit cache is filled by then.
  std::printf("cold / (cat + git): %.2f (target at most 2)\n", cold / (cat + plain));
  std::printf("warm / git:         %.2f (target at most 3)\n", warm / plain);
  std::printf("peak memory of the measuring process: %.1f MB (target under 300)\n", rss_kb / 1024.0);
  int rc = std::getenv("OWNERS_BENCH_SKIP_COMMIT") ? 0 : commit_bench(*dir);
  // When the tree is kept, its path is printed and the removal below is passed over.
  if (std::getenv("OWNERS_BENCH_KEEP")) {
    std::printf("kept: %s\n", dir->c_str());
    return rc;
  }
  std::error_code ec;
  fs::remove_all(*dir, ec);
  return rc;
}
