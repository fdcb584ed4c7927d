// trackers_store_bench.cpp: tracker_unlink against a bare atomic write of the same files.
//
// Generates a store of 5,000 links with 30 events each, 500 unlinked owners and 1,000
// briefs in a private folder, times loading both files as set-up does (the first load and the
// median of five), then times tracker_unlink end to end (the change, the version, the files'
// texts written through the atomic-write helper, the view's text and its event to a listening
// window) against a bare atomic write of the very same bytes of both files (temporary file,
// fsync, rename). The two alternate, each going first every other round; medians and their
// ratio are printed. An unlink leaves trackers.json as it is (its text does not change), so the
// bare write of links.json alone is printed too, as is the bare write with the folder synced
// after each rename, as the store's own write does. It starts as the application does (huge
// pages, big blocks mapped on their own), and prints the page faults a load took, since fresh
// memory is most of a load's cost on a machine where faults are dear.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/files.h"
#include "core/huge_pages.h"
#include "core/paths.h"
#include "core/runtime.h"
#include "platform/memory_host.h"
#include "trackers/settings_commands.h"
#include "trackers/ticket_hooks.h"
#include "trackers/trackers_restore.h"
#include "trackers/trackers_store.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLinks = 5000;
constexpr int kEvents = 30;
constexpr int kUnlinked = 500;
constexpr int kBriefs = 1000;
constexpr int kRounds = 21;

// A window that takes each event as the browser host's page connection does: one JSON text.
class ListeningHost : public hk::MemoryHost {
 public:
  void emit_to(const std::string&, const std::string& event, const hk::Json& payload) override {
    bytes += hk::to_compact(hk::Json{{"event", event}, {"payload", payload}}).size();
  }
  void emit_json_to(const std::string&, const std::string& event, const std::string& payload_json) override {
    std::string text;
    text.reserve(payload_json.size() + event.size() + 32);
    text += "{\"event\":" + hk::to_compact(hk::Json(event)) + ",\"payload\":";
    text += payload_json;
    text += "}";
    bytes += text.size();
  }
  void emit_all(const std::string& event, const hk::Json& payload) override { emit_to("*", event, payload); }
  void post_main(std::function<void()> fn) override { fn(); }
  void exit(int) override {}
  std::size_t bytes = 0;
};

void generate(hk::trackers::TrackersFile& file, hk::trackers::Links& links) {
  for (int a = 0; a < 3; ++a) {
    hk::trackers::Account account{fmt::format("jira:team-{}.atlassian.net", a), "jira", fmt::format("team-{}.atlassian.net", a),
                        fmt::format("https://team-{}.atlassian.net", a), "dev@team.test", "Dana Dev", "5b10a", {}};
    for (int p = 0; p < 40; ++p) account.projects.push_back({fmt::format("P{}", p), fmt::format("Project {}", p)});
    file.accounts.push_back(std::move(account));
  }
  for (int f = 0; f < 30; ++f) file.folders[fmt::format("/home/user/projects/p{}", f)] = {file.accounts[f % 3].id, "P1"};
  for (int i = 0; i < kLinks; ++i) {
    std::string account = file.accounts[i % 3].id;
    std::string key = fmt::format("P{}-{}", i % 40, 1000 + i);
    links.links[fmt::format("hk-m9x2k{:03}-{}", i % 1000, i)] =
        hk::trackers::Link{account, key, fmt::format("https://x.atlassian.net/browse/{}", key),
                 "Make the importer keep the order of the rows it reads", "In Progress", "active", "task", "Task",
                 1'760'000'000'000 + i, i % 2 == 0, {"10001", "10002"}, false};
    auto& list = links.events[account + "|" + key];
    for (int e = 0; e < kEvents; ++e) {
      list.push_back({e % 3 == 0 ? "run" : "info", fmt::format("Moved to **In Progress** when run {} started", e),
                      1'760'000'000'000 + e * 1000});
    }
  }
  for (int i = 0; i < kUnlinked; ++i) links.unlinked.push_back(fmt::format("session:claude:{:08x}-old", i));
  for (int i = 0; i < kBriefs; ++i) {
    links.briefs[fmt::format("{}|P{}-{}", file.accounts[i % 3].id, i % 40, 1000 + i)] =
        hk::trackers::Brief{"The importer drops rows after a blank line; keep reading to the end of the file.",
                  {"Find where the reader stops", "Keep going past blank lines", "Add a test"},
                  {"Import a file with blank lines", "Check the row count"}, 1'760'000'000'000 + i, "claude"};
  }
}

void bare_atomic_write(const fs::path& path, const std::string& bytes) {
  fs::path temp = path;
  temp += ".bare-tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) std::abort();
}

// The baseline with the step the store's atomic write adds for a power cut: the folder synced
// after the rename, so that the new name itself is on the disk.
void bare_atomic_write_synced(const fs::path& path, const std::string& bytes) {
  bare_atomic_write(path, bytes);
  int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0) std::abort();
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  hk::use_huge_pages();  // as the application does at start
  hk::keep_big_blocks_mapped();
  // For profiling: --loads N times only the load, N times, and stops.
  int only_loads = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--loads") only_loads = std::stoi(argv[i + 1]);
  }
  auto dir = hk::make_private_temp_dir("hk-trackers-bench-");
  if (!dir) {
    std::fprintf(stderr, "no temporary folder: %s\n", dir.error().c_str());
    return 1;
  }
  {
    hk::trackers::TrackersFile file;
    hk::trackers::Links links;
    generate(file, links);
    if (!hk::write_file_atomic(*dir / "trackers.json", hk::to_pretty(hk::trackers::trackers_file_json(file)))) return 1;
    if (!hk::write_file_atomic(*dir / "links.json", hk::to_pretty(hk::trackers::links_file_json(links)))) return 1;
  }
  const auto links_size = fs::file_size(*dir / "links.json");

  std::vector<double> loads, faults;
  for (int i = 0; i < std::max(only_loads, 5); ++i) {
    {
      // Set-up loads into an empty store; the previous round's content goes untimed.
      auto state = hk::trackers::lock_trackers();
      state->file = {};
      state->links = {};
    }
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    auto start = Clock::now();
    hk::trackers::restore_trackers_store(*dir);
    loads.push_back(ms_since(start));
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    faults.push_back(static_cast<double>(after.ru_minflt - before.ru_minflt));
  }
  if (only_loads > 0) {
    std::printf("loading both files: median %.2f ms, the first %.2f ms; page faults: median %.0f, the first %.0f\n",
                median(loads), loads.front(), median(faults), faults.front());
    std::error_code ec;
    fs::remove_all(*dir, ec);
    return 0;
  }
  ListeningHost host;
  hk::set_host(&host);
  hk::trackers::enable_tracker_events();
  (void)hk::trackers::save_trackers();  // the first save makes the kept texts

  std::vector<double> unlink, bare, bare_synced, bare_links;
  std::string trackers_bytes, links_bytes;
  for (int round = -1; round < kRounds; ++round) {
    std::string owner = fmt::format("hk-m9x2k{:03}-{}", (round + 1) % 1000, round + 1);
    auto one_unlink = [&] {
      auto start = Clock::now();
      hk::trackers::TrackersView view = hk::trackers::tracker_unlink(owner);
      if (view.text().empty()) std::abort();
      return ms_since(start);
    };
    auto one_bare = [&] {
      trackers_bytes = hk::read_file(*dir / "trackers.json").value();
      links_bytes = hk::read_file(*dir / "links.json").value();
      auto start = Clock::now();
      bare_atomic_write(*dir / "bare-trackers.json", trackers_bytes);
      bare_atomic_write(*dir / "bare-links.json", links_bytes);
      return ms_since(start);
    };
    auto one_bare_synced = [&] {
      auto start = Clock::now();
      bare_atomic_write_synced(*dir / "bare-trackers.json", trackers_bytes);
      bare_atomic_write_synced(*dir / "bare-links.json", links_bytes);
      return ms_since(start);
    };
    auto one_bare_links = [&] {
      auto start = Clock::now();
      bare_atomic_write(*dir / "bare-links.json", links_bytes);
      return ms_since(start);
    };
    double u = 0, b = 0, s = 0, l = 0;
    if (round % 2 == 0) {
      u = one_unlink();
      b = one_bare();
      s = one_bare_synced();
      l = one_bare_links();
    } else {
      b = one_bare();
      s = one_bare_synced();
      l = one_bare_links();
      u = one_unlink();
    }
    if (round < 0) continue;
    unlink.push_back(u);
    bare.push_back(b);
    bare_synced.push_back(s);
    bare_links.push_back(l);
  }
  hk::set_host(nullptr);
  std::printf("store: %d links x %d events, %d unlinked, %d briefs; links.json %.2f MB; %d rounds, medians\n", kLinks,
              kEvents, kUnlinked, kBriefs, static_cast<double>(links_size) / 1e6, kRounds);
  std::printf("loading both files at start:                   %8.2f ms (target under 100 ms; the first: %.2f ms); "
              "%.0f page faults\n",
              median(loads), loads.front(), median(faults));
  std::printf("bare atomic write of both files:               %8.2f ms\n", median(bare));
  std::printf("tracker_unlink with both saves and the view:   %8.2f ms   ratio %.2fx (target at most 1.5x)\n",
              median(unlink), median(unlink) / median(bare));
  std::printf("bare atomic write with the folder synced too:  %8.2f ms   tracker_unlink against it: %.2fx\n",
              median(bare_synced), median(unlink) / median(bare_synced));
  std::printf("bare atomic write of links.json alone:         %8.2f ms   tracker_unlink against it: %.2fx\n",
              median(bare_links), median(unlink) / median(bare_links));
  std::error_code ec;
  fs::remove_all(*dir, ec);
  return 0;
}
