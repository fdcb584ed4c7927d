// git_history_bench.cpp: moving a commit 199 places down, against plain git rebase.
//
// Generates a repository of 2,000 files in 40 folders and a branch of 200 commits above a
// base commit, each changing two files of the tree (the newest one a file of its own), then
// times the preview (plan_git_op) and the run (git_run) of moving the newest commit directly
// below the lowest one, and "git rebase -i" of the same stretch with a GIT_SEQUENCE_EDITOR
// that moves the last line of the list to the top. After each run the branch and the work
// tree go back to where they were, outside the timing. One extra preview goes through a
// recording git in front of the real one, which counts its git processes.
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
#include "gitops/plan.h"
#include "programs/git_runner.h"
#include "programs/shell_path.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 50;
constexpr int kCommits = 200;
constexpr int kRounds = 5;

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string file_text(int folder, int file, int version) {
  std::string text;
  for (int line = 0; line < 40; ++line) {
    text += fmt::format("folder {} file {} line {} version {}\n", folder, file, line, line == 20 ? version : 0);
  }
  return text;
}

std::string git(const fs::path& repo, std::vector<std::string> args, const std::vector<hk::EnvEdit>& env = {}) {
  hk::ProcessOptions o;
  o.argv = {"git", "-C", repo.string()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = env;
  auto r = hk::run_process(o);
  if (!r || r->code != 0) {
    std::fprintf(stderr, "git %s failed: %s\n", args.front().c_str(), r ? r->err.c_str() : r.error().text.c_str());
    std::exit(1);
  }
  std::string out = r->out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

double median_ms(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

template <typename Run, typename Reset>
std::vector<double> time_rounds(Run&& run, Reset&& reset) {
  run();  // warm-up
  reset();
  std::vector<double> ms;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    reset();
  }
  return ms;
}

void use_path(const std::string& path) {
  *hk::lock_shell_path_cache() = hk::ShellPathCache{true, path};
  hk::forget_git_path();
}

}  // namespace

int main() {
  auto dir = hk::make_private_temp_dir("harborkit-bench-history-");
  if (!dir) {
    std::fprintf(stderr, "no temporary folder: %s\n", dir.error().c_str());
    return 1;
  }
  fs::path repo = *dir / "repo";
  ::setenv("HOME", dir->c_str(), 1);
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", (*dir / "gitconfig").c_str(), 1);
  write_file(*dir / "gitconfig", "[user]\n\tname = Bench\n\temail = bench@example.com\n[init]\n\tdefaultBranch = main\n");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  use_path(path);

  auto generate_start = Clock::now();
  fs::create_directories(repo);
  git(repo, {"init", "-q"});
  for (int folder = 0; folder < kFolders; ++folder) {
    fs::create_directories(repo / fmt::format("pkg{:02}", folder));
    for (int file = 0; file < kFilesPerFolder; ++file) {
      write_file(repo / fmt::format("pkg{:02}/module{:02}.txt", folder, file), file_text(folder, file, 0));
    }
  }
  git(repo, {"add", "-A"});
  git(repo, {"commit", "-q", "-m", "generated"});
  std::srand(7);
  for (int i = 1; i <= kCommits; ++i) {
    std::vector<std::string> paths;
    if (i == kCommits) {
      paths.push_back("moved.txt");
      write_file(repo / "moved.txt", "the commit that moves\n");
    } else {
      for (int k = 0; k < 2; ++k) {
        int folder = std::rand() % kFolders, file = std::rand() % kFilesPerFolder;
        auto rel = fmt::format("pkg{:02}/module{:02}.txt", folder, file);
        write_file(repo / rel, file_text(folder, file, i));
        paths.push_back(rel);
      }
    }
    std::vector<std::string> add = {"add", "--"};
    add.insert(add.end(), paths.begin(), paths.end());
    git(repo, add);
    git(repo, {"commit", "-q", "-m", fmt::format("change {}", i)},
        {{"GIT_AUTHOR_NAME", fmt::format("Author {}", i % 7)}, {"GIT_AUTHOR_DATE", fmt::format("{} +0100", 1600000000 + i * 60)}});
  }
  git(repo, {"status", "--porcelain"});
  const std::string head = git(repo, {"rev-parse", "HEAD"});
  const std::string lowest = git(repo, {"rev-parse", fmt::format("HEAD~{}", kCommits - 1)});
  const std::string base = git(repo, {"rev-parse", fmt::format("HEAD~{}", kCommits)});
  double generate_s = std::chrono::duration<double>(Clock::now() - generate_start).count();

  hk::gitops::Op op;
  op.kind = "move";
  op.hash = head;
  op.to = lowest;
  op.mode = "below";
  auto reset = [&] { git(repo, {"reset", "-q", "--hard", head}); };

  std::size_t shown = 0;
  auto preview = time_rounds(
      [&] {
        auto plan = hk::gitops::plan_git_op(repo.string(), op);
        if (!plan || plan->blocked) {
          std::fprintf(stderr, "preview failed: %s\n",
                       plan ? plan->steps.back().text.c_str() : plan.error().c_str());
          std::exit(1);
        }
        shown = plan->commits.size();
      },
      [] {});
  std::string new_order;
  auto run = time_rounds(
      [&] {
        auto result = hk::gitops::git_run(repo.string(), op);
        if (!result) {
          std::fprintf(stderr, "run failed: %s\n", result.error().c_str());
          std::exit(1);
        }
      },
      [&] {
        new_order = git(repo, {"log", "--format=%s", "-n", "2", fmt::format("{}..HEAD", base), "--reverse"});
        reset();
      });
  // The same reorder with git's own rebase: the last line of the list goes to the top.
  write_file(*dir / "editor.sh",
             "#!/bin/sh\nlast=$(grep '^pick' \"$1\" | tail -n 1)\n"
             "{ printf '%s\\n' \"$last\"; grep '^pick' \"$1\" | sed '$d'; } > \"$1.new\" && mv \"$1.new\" \"$1\"\n");
  fs::permissions(*dir / "editor.sh", fs::perms::owner_all);
  std::string rebased_order;
  auto rebase = time_rounds(
      [&] {
        git(repo, {"rebase", "-q", "-i", base}, {{"GIT_SEQUENCE_EDITOR", (*dir / "editor.sh").string()}});
      },
      [&] {
        rebased_order = git(repo, {"log", "--format=%s", "-n", "2", fmt::format("{}..HEAD", base), "--reverse"});
        reset();
      });

  // One more preview through a recording git, which writes a line per process it starts.
  fs::create_directories(*dir / "recording");
  write_file(*dir / "recording/git",
             "#!/bin/sh\necho x >> '" + (*dir / "git-runs.log").string() + "'\nexec " +
                 hk::git_program() + " \"$@\"\n");
  fs::permissions(*dir / "recording/git", fs::perms::owner_all);
  use_path((*dir / "recording").string() + ":" + path);
  if (!hk::gitops::plan_git_op(repo.string(), op)) return 1;
  use_path(path);
  std::size_t processes = 0;
  {
    std::ifstream log(*dir / "git-runs.log");
    std::string line;
    while (std::getline(log, line)) ++processes;
  }

  const double preview_ms = median_ms(preview), run_ms = median_ms(run), rebase_ms = median_ms(rebase);
  std::printf("repository: %d files, a branch of %d commits above its base (generated in %.1f s)\n",
              kFolders * kFilesPerFolder, kCommits, generate_s);
  std::printf("same result as git rebase: %s\n", new_order == rebased_order ? "yes" : "NO");
  std::printf("move preview: median %.1f ms over %d rounds, %zu commits listed, %zu git processes\n", preview_ms,
              kRounds, shown, processes);
  std::printf("move run:     median %.1f ms over %d rounds\n", run_ms, kRounds);
  std::printf("git rebase -i (GIT_SEQUENCE_EDITOR): median %.1f ms over %d rounds\n", rebase_ms, kRounds);
  std::printf("ratio preview/rebase: %.2f (target at most 3)\n", preview_ms / rebase_ms);
  std::printf("ratio run/rebase:     %.2f (target at most 5)\n", run_ms / rebase_ms);
  std::printf("git processes per preview: %zu (target fewer than 20)\n", processes);
  std::error_code ec;
  fs::remove_all(*dir, ec);
  return 0;
}
