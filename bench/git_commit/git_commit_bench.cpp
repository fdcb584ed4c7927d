// git_commit_bench.cpp: commit details of the uncommitted changes against plain git.
//
// Generates a repository of 50,000 tracked files (500 folders of 100), modifies 1,000 of
// them and adds 200 new files, then times git_commit_blocking on the uncommitted changes and
// a plain "git status" followed by "git diff" on the same work tree. Each side runs a few
// times after one warm-up; the medians and their ratio are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/process.h"
#include "programs/commit_details.h"
#include "programs/shell_path.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 500;
constexpr int kFilesPerFolder = 100;
constexpr int kModified = 1000;
constexpr int kNew = 200;
constexpr int kRounds = 5;

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string file_text(int folder, int file, int version) {
  std::string text;
  for (int line = 0; line < 30; ++line) {
    text += fmt::format("folder {} file {} line {} version {}\n", folder, file, line, line % 7 == 0 ? version : 0);
  }
  return text;
}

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

double median_ms(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename F>
std::vector<double> time_rounds(F&& run) {
  run();  // warm-up
  std::vector<double> ms;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return ms;
}

}  // namespace

int main() {
  auto dir = hk::make_private_temp_dir("harborkit-bench-git-");
  if (!dir) {
    std::fprintf(stderr, "no temporary folder: %s\n", dir.error().c_str());
    return 1;
  }
  fs::path repo = *dir / "repo";
  // Isolated git configuration, so the numbers do not depend on the developer's settings.
  ::setenv("HOME", dir->c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", (*dir / "gitconfig").c_str(), 1);
  write_file(*dir / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@example.com\n[init]\n\tdefaultBranch = main\n");
  if (const char* path = std::getenv("PATH")) *hk::lock_shell_path_cache() = hk::ShellPathCache{true, path};

  auto generate_start = Clock::now();
  fs::create_directories(repo);
  if (!git(repo, {"init", "-q"})) return 1;
  for (int folder = 0; folder < kFolders; ++folder) {
    fs::path sub = repo / fmt::format("pkg{:03}", folder);
    fs::create_directories(sub);
    for (int file = 0; file < kFilesPerFolder; ++file) {
      write_file(sub / fmt::format("module{:03}.txt", file), file_text(folder, file, 0));
    }
  }
  if (!git(repo, {"add", "-A"}) || !git(repo, {"commit", "-q", "-m", "generated"})) return 1;
  // Every 50th file changes, spread over all folders; the new files sit beside them.
  for (int i = 0; i < kModified; ++i) {
    int index = i * (kFolders * kFilesPerFolder / kModified);
    int folder = index / kFilesPerFolder, file = index % kFilesPerFolder;
    write_file(repo / fmt::format("pkg{:03}", folder) / fmt::format("module{:03}.txt", file), file_text(folder, file, 1));
  }
  for (int i = 0; i < kNew; ++i) {
    write_file(repo / fmt::format("pkg{:03}", i % kFolders) / fmt::format("new{:03}.txt", i), file_text(i, i, 2));
  }
  // One ordinary status refreshes the index's stat data, as the user's own git would.
  if (!git(repo, {"status", "--porcelain"})) return 1;
  double generate_s = std::chrono::duration<double>(Clock::now() - generate_start).count();

  std::size_t files = 0;
  bool clipped = false;
  auto ours = time_rounds([&] {
    auto details = hk::git_commit_blocking(repo.string(), "");
    if (!details) {
      std::fprintf(stderr, "git_commit failed: %s\n", details.error().c_str());
      std::exit(1);
    }
    files = details->files.size();
    clipped = details->clipped;
  });
  std::size_t plain_bytes = 0;
  auto plain = time_rounds([&] {
    std::string status, diff;
    if (!git(repo, {"status"}, &status) || !git(repo, {"diff"}, &diff)) std::exit(1);
    plain_bytes = status.size() + diff.size();
  });

  double ours_ms = median_ms(ours), plain_ms = median_ms(plain);
  std::printf("repository: %d tracked files, %d modified, %d new (generated in %.1f s)\n",
              kFolders * kFilesPerFolder, kModified, kNew, generate_s);
  std::printf("git_commit (uncommitted): median %.1f ms over %d rounds, %zu files, clipped %s\n", ours_ms, kRounds,
              files, clipped ? "true" : "false");
  std::printf("git status + git diff:    median %.1f ms over %d rounds, %zu bytes of output\n", plain_ms, kRounds,
              plain_bytes);
  std::printf("ratio: %.2f\n", ours_ms / plain_ms);
  std::error_code ec;
  fs::remove_all(*dir, ec);
  return 0;
}
