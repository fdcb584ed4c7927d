// Calls to other hosts through the dispatcher: a tracker that holds its answers keeps its calls
// waiting on the network lane, a few per account, while a git status on a real repository is
// answered as quickly as with no tracker call at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <vector>

#include "core/runtime.h"
#include "shell/call_within.h"
#include "platform/host.h"
#include "platform/testing/fake_host.h"
#include "gitops/gitops.h"
#include "shell/dispatcher.h"
#include "support/git_repo.h"
#include "support/tracker_emulator.h"
#include "support/waiting.h"
#include "trackers/tracker_http.h"
#include "trackers/tracker_commands.h"
#include "trackers/trackers_restore.h"
#include "trackers/trackers_store.h"
#include "support/log_capture.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
using hk::testing::call_within;
using Clock = std::chrono::steady_clock;
using hk::testing::eventually;

// The middle of five timed git statuses; also keeps the answers that were not a status.
std::chrono::milliseconds git_status_time(const std::string& repo, std::vector<std::string>& failures) {
  std::vector<std::chrono::milliseconds> times;
  for (int i = 0; i < 5; ++i) {
    auto start = Clock::now();
    auto answer = call_within("git_status", Json{{"cwd", repo}});
    times.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
    if (!answer) {
      failures.push_back("no answer");
      break;
    }
    if (!*answer) failures.push_back(answer->error());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

class NetworkLane : public ::testing::Test {
 protected:
  void SetUp() override {
    set_host(&fake);
    *trackers::lock_trackers() = trackers::TrackersState{};
    hk::testing::capture_log();
    trackers::restore_trackers_store(repo.home.config());
    (void)hk::testing::captured_log();
    emu.with_defaults();
    // A stalled call stays stalled until the test lets it go, however slow the machine.
    trackers::TrackerDeps deps;
    deps.http.connect_to = emu.address();
    deps.http.limits = {std::chrono::milliseconds(120000), std::chrono::milliseconds(10000)};
    trackers::install_tracker_deps(deps);
    gitops::register_gitops_commands();
    trackers::register_tracker_commands();
  }
  void TearDown() override {
    emu.hold_answers(false);
    trackers::install_tracker_deps({});
    set_host(nullptr);
  }

  hk::testing::GitRepo repo;
  hk::testing::FakeHost fake;
  hk::testing::TrackerEmulator emu;
};

TEST_F(NetworkLane, SixtyStalledTrackerCallsLeaveAGitStatusAsQuickAsBefore) {
  for (int i = 0; i < 40; ++i) repo.write("src/f" + std::to_string(i) + ".txt", hk::testing::numbered_lines(1, 50));
  repo.commit_all("first");
  for (int i = 0; i < 40; i += 3) repo.write("src/f" + std::to_string(i) + ".txt", "changed\n");
  repo.write("new.txt", "new\n");
  auto jira = call_within("tracker_connect", {{"kind", "jira"}, {"site", "acme.atlassian.net"},
                                              {"email", "dev@acme.test"}, {"token", "jira-token-1"}});
  ASSERT_TRUE(jira && *jira) << (jira ? jira->error() : "no answer");
  auto ado = call_within("tracker_connect",
                         {{"kind", "ado"}, {"site", "https://dev.azure.com/acme"}, {"email", ""}, {"token", "ado-token-12"}});
  ASSERT_TRUE(ado && *ado) << (ado ? ado->error() : "no answer");

  std::vector<std::string> failures;
  const auto unloaded = git_status_time(repo.path(), failures);

  emu.hold_answers(true);
  std::atomic<int> answered{0};
  const int stalled = 60;
  for (int i = 0; i < stalled; ++i) {
    Json args = i % 3 == 2 ? Json{{"account", "ado:acme"}, {"key", "AB#42"}}
                           : Json{{"account", "jira:acme.atlassian.net"}, {"key", "ALP-7"}};
    ASSERT_TRUE(invoke(CommandCall{"tracker_ticket", args, "main", [&answered](CommandResult) { ++answered; }}));
  }
  // Each account's window is full; the rest of its calls wait in its queue.
  ASSERT_TRUE(eventually([&] { return emu.held() == 2 * kNetworkCallsPerAccount; })) << emu.held();

  const auto loaded = git_status_time(repo.path(), failures);
  // The statuses came while every tracker call was still stalled.
  EXPECT_EQ(answered.load(), 0);
  EXPECT_EQ(emu.held(), 2u * kNetworkCallsPerAccount);
  EXPECT_TRUE(failures.empty()) << failures.front();
  std::cout << "git_status: " << unloaded.count() << " ms unloaded, " << loaded.count() << " ms with " << stalled
            << " tracker calls stalled\n";
  // Stalled calls used to hold every quick thread, so a status waited for them (tens of
  // seconds). Here it must take about its unloaded time; the bound leaves room for the noise
  // of the other suites running beside this one, and times this short get a floor.
  const auto floor = std::max(unloaded, std::chrono::milliseconds(200));
  EXPECT_LE(loaded.count(), floor.count() * 3) << "unloaded " << unloaded.count() << " ms";

  emu.hold_answers(false);
  EXPECT_TRUE(eventually([&] { return answered.load() == stalled; })) << answered.load();
  EXPECT_LE(emu.most_at_once("acme.atlassian.net"), static_cast<std::size_t>(kNetworkCallsPerAccount));
  EXPECT_LE(emu.most_at_once("dev.azure.com"), static_cast<std::size_t>(kNetworkCallsPerAccount));
}

}  // namespace
}  // namespace hk
