// The real binary in browser mode while a local process holds thousands of idle connections:
// calls with the token, page loads and page channels must still be answered at once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/app_process.h"
#include "support/temp_home.h"
#include "support/waiting.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using hk::testing::AppProcess;
using hk::testing::eventually;
using hk::testing::PageChannel;
using hk::testing::TempHome;

// The idle connections held against the server, more than it may keep open.
constexpr std::size_t kCrowd = 2'100;
// Each call should be answered within a second; the bound leaves room for a loaded machine
// and a sanitizer build, and is still far below the header and keep-alive times.
constexpr auto kAnswerBound = 5s;

int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sets this process's soft open-file limit for the life of the object (children started
// meanwhile inherit it).
class SoftFileLimit {
 public:
  explicit SoftFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit wanted = saved_;
    wanted.rlim_cur = std::min(soft, saved_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &wanted);
  }
  ~SoftFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  SoftFileLimit(const SoftFileLimit&) = delete;
  SoftFileLimit& operator=(const SoftFileLimit&) = delete;

 private:
  rlimit saved_{};
};

// The "Max open files" soft and hard limits of a process, as /proc shows them.
std::pair<std::string, std::string> open_file_limits(pid_t pid) {
  std::ifstream limits(fmt::format("/proc/{}/limits", pid));
  std::string line;
  while (std::getline(limits, line)) {
    if (!line.starts_with("Max open files")) continue;
    char soft[32] = {}, hard[32] = {};
    if (std::sscanf(line.c_str() + 14, "%31s %31s", soft, hard) == 2) return {soft, hard};
  }
  return {};
}

// A local process's worth of connections that each send one request, read its answer and
// stay open; one the server closes is opened again at once. Runs on its own thread.
class IdleCrowd {
 public:
  IdleCrowd(int port, std::size_t size) : port_(port), fds_(size, -1) {
    request_ = fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n\r\n", port);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
  }
  ~IdleCrowd() {
    thread_.request_stop();
    thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::size_t opened() const { return opened_.load(); }
  std::size_t answered() const { return answered_.load(); }
  std::size_t closed_by_server() const { return closed_.load(); }

 private:
  void run(const std::stop_token& stop) {
    std::vector<pollfd> polled(fds_.size());
    char buf[4096];
    while (!stop.stop_requested()) {
      for (std::size_t i = 0; i < fds_.size() && !stop.stop_requested(); ++i) {
        if (fds_[i] >= 0) continue;
        int fd = connect_loopback(port_);
        if (fd < 0) continue;
        if (::send(fd, request_.data(), request_.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request_.size())) {
          ::close(fd);
          continue;
        }
        fds_[i] = fd;
        opened_.fetch_add(1);
      }
      for (std::size_t i = 0; i < fds_.size(); ++i) polled[i] = pollfd{fds_[i], POLLIN, 0};
      if (::poll(polled.data(), polled.size(), 20) <= 0) continue;
      for (std::size_t i = 0; i < fds_.size(); ++i) {
        if (fds_[i] < 0 || polled[i].revents == 0) continue;
        ssize_t n = ::recv(fds_[i], buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
          if (std::string_view(buf, static_cast<std::size_t>(n)).starts_with("HTTP/1.1 ")) answered_.fetch_add(1);
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        ::close(fds_[i]);
        fds_[i] = -1;
        closed_.fetch_add(1);
      }
    }
  }

  int port_;
  std::string request_;
  std::vector<int> fds_;  // the crowd's thread only, until it is joined
  std::atomic<std::size_t> opened_{0};
  std::atomic<std::size_t> answered_{0};
  std::atomic<std::size_t> closed_{0};
  std::jthread thread_;
};

// Sends one request on a new connection and reads its whole answer; the status line, or
// none when the server closed the connection first or the time ran out.
std::optional<std::string> exchange(int port, const std::string& request, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  int fd = connect_loopback(port);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> status;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::string got;
    std::optional<std::size_t> whole;  // the answer's length once its header is in
    char buf[16 * 1024];
    while (!whole || got.size() < *whole) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
      auto end = got.find("\r\n\r\n");
      if (whole || end == std::string::npos) continue;
      auto length = got.find("Content-Length: ");
      if (length == std::string::npos || length > end) break;
      whole = end + 4 + std::stoul(got.substr(length + 16));
    }
    if (whole && got.size() >= *whole) status = got.substr(0, got.find("\r\n"));
  }
  ::close(fd);
  return status;
}

// How many of a kind of call were answered, and how long they took.
struct Tally {
  explicit Tally(std::string name) : what(std::move(name)) {}
  std::string what;
  std::vector<double> answered_ms;
  std::size_t tried = 0;
  void add(const std::optional<double>& ms) {
    ++tried;
    if (ms) answered_ms.push_back(*ms);
  }
  std::string summary() const {
    auto sorted = answered_ms;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.empty()) return fmt::format("{}: 0 of {} answered", what, tried);
    return fmt::format("{}: {} of {} answered, median {:.1f} ms, slowest {:.1f} ms", what, sorted.size(), tried,
                       sorted[sorted.size() / 2], sorted.back());
  }
};

template <class F>
std::optional<double> timed(F call) {
  auto start = Clock::now();
  if (!call()) return std::nullopt;
  auto took = Clock::now() - start;
  if (took > kAnswerBound) return std::nullopt;
  return std::chrono::duration<double, std::milli>(took).count();
}

TEST(BrowserCrowd, ThousandsOfIdleConnectionsLeaveCallsAndPageLoadsAnsweredAtOnce) {
  TempHome home;
  // Started under the usual limit of 1,024 open files: the application raises its own.
  std::optional<SoftFileLimit> usual(std::in_place, 1024);
  AppProcess app;
  usual.reset();
  auto [soft, hard] = open_file_limits(app.pid());
  EXPECT_EQ(soft, hard) << "the application kept its soft open-file limit below the hard one";

  // The crowd's connections are this process's files too.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_max != RLIM_INFINITY && files.rlim_max < kCrowd + 512) {
    GTEST_SKIP() << "the hard open-file limit (" << files.rlim_max << ") leaves no room for the crowd";
  }
  SoftFileLimit roomy(files.rlim_max);

  // A page that was open before the crowd came.
  PageChannel open_page(app.port(), app.token(), "main");
  ASSERT_TRUE(open_page.call("canvas_shown", Json::object(), 60s));

  IdleCrowd crowd(app.port(), kCrowd);
  ASSERT_TRUE(eventually([&] { return crowd.opened() >= kCrowd && crowd.answered() >= 2'000; }))
      << crowd.opened() << " opened, " << crowd.answered() << " answered";

  const std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", app.port());
  const std::string body = R"({"cmd":"canvas_shown","args":{},"window":"main"})";
  const std::string invoke = fmt::format(
      "POST /invoke HTTP/1.1\r\n{}X-Harborkit-Token: {}\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n{}",
      host, app.token(), body.size(), body);
  const std::string page = fmt::format("GET / HTTP/1.1\r\n{}\r\n", host);
  Tally calls{"POST /invoke"}, loads{"GET /"}, new_pages{"a new page's channel call"}, old_page{"the open page's call"};
  for (int round = 0; round < 20; ++round) {
    calls.add(timed([&] { return exchange(app.port(), invoke, kAnswerBound) == "HTTP/1.1 200 OK"; }));
    loads.add(timed([&] { return exchange(app.port(), page, kAnswerBound) == "HTTP/1.1 200 OK"; }));
    new_pages.add(timed([&] {
      try {
        PageChannel fresh(app.port(), app.token(), "main");
        auto answer = fresh.call("canvas_shown", Json::object(), kAnswerBound);
        return answer && answer->value("ok", false);
      } catch (const std::exception&) {
        return false;  // refused or closed before the handshake was done
      }
    }));
    old_page.add(timed([&] {
      auto answer = open_page.call("canvas_shown", Json::object(), kAnswerBound);
      return answer && answer->value("ok", false);
    }));
  }
  std::string report = fmt::format("{}; {}; {}; {}; crowd: {} opened, {} closed by the server", calls.summary(),
                                   loads.summary(), new_pages.summary(), old_page.summary(), crowd.opened(),
                                   crowd.closed_by_server());
  std::printf("%s\n", report.c_str());
  RecordProperty("figures", report);
  for (const Tally* tally : {&calls, &loads, &new_pages, &old_page}) {
    EXPECT_EQ(tally->answered_ms.size(), tally->tried) << tally->summary();
  }
}

}  // namespace
}  // namespace hk
