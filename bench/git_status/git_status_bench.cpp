// git_status_bench.cpp: the git workspace against plain git on a big generated repository.
//
// The repository has 50,000 tracked files (500 folders of 100) and 5,000 commits: 4,880 on
// main, each changing one file, and 60 branches that leave main at points spread over its
// history with two commits of their own. 1,000 tracked files are modified and 200 new files
// added. Measured, as medians over a few rounds after one warm-up:
//   1. git_status against plain "git status --porcelain=v2 -z", "git diff --numstat" and
//      "git diff --cached --numstat" run one after another;
//   2. a repeated git_branches (its counts cached by the first call) against one plain
//      "git for-each-ref" of the same refs, newest first;
//   3. git_file_diff of a 200 MB untracked file: the peak of memory this process allocates
//      during the call, and the growth of its resident high-water mark, against the cap.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/process.h"
#include "core/text.h"
#include "gitops/branches.h"
#include "gitops/file_diff.h"
#include "gitops/status.h"
#include "programs/shell_path.h"

// Every allocation of this process is counted, so the diff's own peak can be told apart from
// the memory the program already holds.
namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void* counted_alloc(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  auto live = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
              static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}
void counted_free(void* p) {
  if (!p) return;
  g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;
constexpr int kMainCommits = 4880;
constexpr int kBranches = 60;
constexpr int kBranchCommits = 2;
constexpr int kModified = 1000;
constexpr int kNew = 200;
constexpr int kRounds = 7;
constexpr std::uint64_t kHugeFileBytes = 200ull * 1000 * 1000;

std::string file_path(int folder, int file) { return fmt::format("pkg{:03}/module{:03}.txt", folder, file); }

std::string file_text(int folder, int file, int version) {
  std::string text;
  for (int line = 0; line < 30; ++line) {
    text += fmt::format("folder {} file {} line {} version {}\n", folder, file, line, line % 7 == 0 ? version : 0);
  }
  return text;
}

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool git(const fs::path& repo, std::vector<std::string> args, std::string* out = nullptr,
         const std::optional<std::string>& input = std::nullopt) {
  hk::ProcessOptions o;
  o.argv = {"git", "-C", repo.string()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.input = input;
  auto r = hk::run_process(o);
  if (!r || r->code != 0) {
    std::fprintf(stderr, "git %s failed: %s\n", args.front().c_str(), r ? r->err.c_str() : r.error().text.c_str());
    return false;
  }
  if (out) *out = std::move(r->out);
  return true;
}

// One commit of a fast-import stream that changes the given files.
void add_commit(std::string& stream, const std::string& ref, int mark, std::optional<int> from, std::int64_t time,
                const std::vector<std::pair<std::string, std::string>>& files) {
  std::string message = fmt::format("commit {}\n", mark);
  stream += fmt::format("commit {}\nmark :{}\ncommitter Bench <bench@example.com> {} +0000\ndata {}\n{}", ref, mark,
                        time, message.size(), message);
  if (from) stream += fmt::format("from :{}\n", *from);
  for (const auto& [path, text] : files)
    stream += fmt::format("M 100644 inline {}\ndata {}\n{}\n", path, text.size(), text);
}

bool generate(const fs::path& repo) {
  fs::create_directories(repo);
  if (!git(repo, {"init", "-q"})) return false;
  std::string stream;
  std::vector<std::pair<std::string, std::string>> all;
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int file = 0; file < kFilesPerFolder; ++file)
      all.emplace_back(file_path(folder, file), file_text(folder, file, 0));
  }
  std::int64_t time = 1'600'000'000;
  add_commit(stream, "refs/heads/main", 1, std::nullopt, time, all);
  all.clear();
  // Main: each commit changes one file, walking through the folders.
  for (int i = 2; i <= kMainCommits; ++i) {
    int index = (i * 7919) % (kFolders * kFilesPerFolder);
    int folder = index / kFilesPerFolder, file = index % kFilesPerFolder;
    add_commit(stream, "refs/heads/main", i, i - 1, time + i * 60,
               {{file_path(folder, file), file_text(folder, file, i)}});
  }
  // Branches leave main at points spread over its history, newest last.
  int mark = kMainCommits;
  for (int b = 0; b < kBranches; ++b) {
    int fork = (b + 1) * (kMainCommits / (kBranches + 1));
    std::string ref = fmt::format("refs/heads/branch{:02}", b);
    int parent = fork;
    for (int c = 0; c < kBranchCommits; ++c) {
      ++mark;
      add_commit(stream, ref, mark, parent, time + fork * 60 + 30 + c,
                 {{fmt::format("branches/branch{:02}.txt", b), fmt::format("branch {} commit {}\n", b, c)}});
      parent = mark;
    }
  }
  stream += "done\n";
  if (!git(repo, {"fast-import", "--quiet", "--done"}, nullptr, stream)) return false;
  if (!git(repo, {"reset", "-q", "--hard", "main"})) return false;
  for (int i = 0; i < kModified; ++i) {
    int index = i * (kFolders * kFilesPerFolder / kModified) + 1;
    int folder = index / kFilesPerFolder, file = index % kFilesPerFolder;
    write_file(repo / file_path(folder, file), file_text(folder, file, 99'999));
  }
  for (int i = 0; i < kNew; ++i) {
    write_file(repo / fmt::format("pkg{:03}", i % kFolders) / fmt::format("new{:03}.txt", i), file_text(i, i, 2));
  }
  // One ordinary status refreshes the index's stat data, as the user's own git would.
  return git(repo, {"status", "--porcelain"});
}

double median_ms(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename F>
double time_median(F&& run) {
  run();  // warm-up
  std::vector<double> ms;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return median_ms(ms);
}

std::int64_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field)) return std::strtoll(line.c_str() + std::string_view(field).size(), nullptr, 10);
  }
  return -1;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main() {
  auto dir = hk::make_private_temp_dir("harborkit-bench-gitops-");
  if (!dir) fail("no temporary folder: " + dir.error());
  fs::path repo = *dir / "repo";
  // Isolated git configuration, so the numbers do not depend on the developer's settings.
  ::setenv("HOME", dir->c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", (*dir / "gitconfig").c_str(), 1);
  write_file(*dir / "gitconfig",
             "[user]\n\tname = Bench\n\temail = bench@example.com\n[init]\n\tdefaultBranch = main\n");
  if (const char* path = std::getenv("PATH")) *hk::lock_shell_path_cache() = hk::ShellPathCache{true, path};

  auto generate_start = Clock::now();
  if (!generate(repo)) return 1;
  double generate_s = std::chrono::duration<double>(Clock::now() - generate_start).count();
  std::string commits;
  git(repo, {"rev-list", "--all", "--count"}, &commits);
  std::printf(
      "repository: %d tracked files, %d modified, %d new, %d branches besides main, %s commits "
      "(generated in %.1f s)\n",
      kFolders * kFilesPerFolder, kModified, kNew, kBranches, std::string(hk::trim(commits)).c_str(), generate_s);

  // 1. Status.
  std::size_t staged = 0, unstaged = 0;
  double status_ms = time_median([&] {
    auto view = hk::gitops::git_status(repo.string());
    if (!view) fail("git_status failed: " + view.error());
    staged = view->staged.size(), unstaged = view->unstaged.size();
  });
  double plain_status_ms = time_median([&] {
    if (!git(repo, {"status", "--porcelain=v2", "-z"}) || !git(repo, {"diff", "--numstat"}) ||
        !git(repo, {"diff", "--cached", "--numstat"})) {
      std::exit(1);
    }
  });
  std::printf("1. git_status: median %.1f ms (%zu staged, %zu unstaged files)\n", status_ms, staged, unstaged);
  std::printf("   git status --porcelain=v2 -z + git diff --numstat + git diff --cached --numstat: median %.1f ms\n",
              plain_status_ms);
  std::printf("   ratio %.2f (target at most 1.3)\n", status_ms / plain_status_ms);

  // 2. Branches: the first call counts, the repeated ones find every count cached.
  hk::gitops::clear_branch_caches();
  auto cold_start = Clock::now();
  auto first = hk::gitops::list_branches(repo.string());
  double cold_ms = std::chrono::duration<double, std::milli>(Clock::now() - cold_start).count();
  if (!first) fail("git_branches failed: " + first.error());
  std::size_t rows = 0;
  double branches_ms = time_median([&] {
    auto list = hk::gitops::list_branches(repo.string());
    if (!list) fail("git_branches failed: " + list.error());
    rows = list->branches.size();
  });
  double for_each_ref_ms = time_median([&] {
    if (!git(repo, {"for-each-ref", "--sort=-committerdate", "refs/heads", "refs/remotes"})) std::exit(1);
  });
  double plain_dirty_ms = time_median([&] {
    if (!git(repo, {"status", "--porcelain=v1", "-z", "--untracked-files=all"})) std::exit(1);
  });
  std::printf("2. git_branches repeated: median %.1f ms (%zu rows; the first, counting call took %.0f ms)\n",
              branches_ms, rows, cold_ms);
  std::printf("   git for-each-ref --sort=-committerdate: median %.1f ms\n", for_each_ref_ms);
  std::printf("   ratio %.2f (target at most 2)\n", branches_ms / for_each_ref_ms);
  std::printf(
      "   the dirty count's own status run (git status --porcelain=v1 -z --untracked-files=all): "
      "median %.1f ms; git_branches against it plus for-each-ref: %.2f\n",
      plain_dirty_ms, branches_ms / (plain_dirty_ms + for_each_ref_ms));

  // 3. A huge untracked file.
  {
    std::ofstream huge(repo / "huge.txt", std::ios::binary);
    std::string line(99, 'h');
    line += '\n';
    for (std::uint64_t written = 0; written < kHugeFileBytes; written += line.size()) huge << line;
  }
  std::ofstream("/proc/self/clear_refs") << "5";  // resets the resident high-water mark
  std::int64_t rss_before = status_kib("VmRSS:");
  std::int64_t live_before = g_live.load();
  g_peak = live_before;
  auto diff_start = Clock::now();
  auto diff = hk::gitops::git_file_diff(repo.string(), "huge.txt", false);
  double diff_ms = std::chrono::duration<double, std::milli>(Clock::now() - diff_start).count();
  std::int64_t hwm_after = status_kib("VmHWM:");
  if (!diff) fail("git_file_diff failed: " + diff.error());
  double peak_alloc = static_cast<double>(g_peak.load() - live_before);
  double cap = static_cast<double>(hk::gitops::kFileDiffCap);
  std::printf("3. git_file_diff of a %.0f MB untracked file: %zu bytes answered in %.0f ms\n",
              static_cast<double>(kHugeFileBytes) / 1e6, diff->size(), diff_ms);
  std::printf("   peak allocated during the call: %.0f bytes = %.2f x the cap (target under 2)\n", peak_alloc,
              peak_alloc / cap);
  std::printf("   resident high-water growth: %lld KiB = %.2f x the cap\n",
              static_cast<long long>(hwm_after - rss_before), static_cast<double>(hwm_after - rss_before) * 1024 / cap);

  std::error_code ec;
  fs::remove_all(*dir, ec);
  return 0;
}
