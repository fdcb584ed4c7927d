// Floods without the token against the real binary in browser mode, on loopback only: each
// one is bounded in bytes and time, the server must stop taking it long before its end, its
// memory must stay within a few megabytes, and real calls must keep being answered.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "support/app_process.h"
#include "support/temp_home.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
using hk::testing::AppProcess;
using hk::testing::resident_kib;
using hk::testing::TempHome;

// Growth of the resident memory allowed over a whole flood (sanitizer build included).
constexpr long kGrowthKib = 8 * 1024;

int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return fd;
}

struct Flood {
  std::size_t sent = 0;
  bool refused = false;  // the server closed or reset the connection before the end
};

// Sends the head and then filler until `total` bytes went out, the server stops taking them,
// or the time is up.
Flood flood(int port, const std::string& head, char filler, std::size_t total, std::chrono::seconds time) {
  Flood out;
  int fd = connect_loopback(port);
  if (fd < 0) return out;
  auto deadline = std::chrono::steady_clock::now() + time;
  std::string chunk(64 * 1024, filler);
  std::string_view next = head;
  while (out.sent < total && std::chrono::steady_clock::now() < deadline) {
    if (next.empty()) next = chunk;
    ssize_t n = ::send(fd, next.data(), std::min(next.size(), total - out.sent), MSG_NOSIGNAL);
    if (n <= 0) {
      out.refused = errno == EPIPE || errno == ECONNRESET;
      break;
    }
    out.sent += static_cast<std::size_t>(n);
    next.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

void expect_calls_answered(AppProcess& app) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(app.invoke("canvas_shown", Json::object())["ok"], true);
}

TEST(BrowserHostLimits, FloodsWithoutTheTokenCostNothing) {
  TempHome home;
  AppProcess app;
  expect_calls_answered(app);
  long before = resident_kib(app.pid());
  ASSERT_GT(before, 0);
  std::string host = fmt::format("Host: 127.0.0.1:{}\r\n", app.port());
  struct Case {
    const char* what;
    std::string head;
    char filler;
    std::size_t total;
  } cases[] = {
      {"a 50 MB header", "GET / HTTP/1.1\r\n" + host + "X-Flood: ", 'a', 50u << 20},
      {"a 200 MB request line", "GET /", 'a', 200u << 20},
      {"a 100 MB body", "POST /invoke HTTP/1.1\r\n" + host + "Content-Type: application/json\r\nContent-Length: 104857600\r\n\r\n",
       '[', 100u << 20},
      {"many small header fields", "GET / HTTP/1.1\r\n" + host, '\0', 50u << 20},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.filler == '\0') {
      // "a:b\r\n" over and over: a header of many fields rather than one long one.
      std::string fields;
      for (int i = 0; i < 1000; ++i) fields += "a:b\r\n";
      c.head += fields;
      c.filler = ' ';
    }
    Flood f = flood(app.port(), c.head, c.filler, c.total, 30s);
    EXPECT_TRUE(f.refused) << "sent " << f.sent << " bytes";
    EXPECT_LT(f.sent, c.total / 4);
    expect_calls_answered(app);
    long now = resident_kib(app.pid());
    EXPECT_LT(now - before, kGrowthKib) << "resident memory went from " << before << " KiB to " << now << " KiB";
  }
}

TEST(BrowserHostLimits, SlowConnectionsNeitherBlockCallsNorStayOpen) {
  TempHome home;
  AppProcess app;
  expect_calls_answered(app);
  long before = resident_kib(app.pid());
  std::vector<int> slow;
  for (int i = 0; i < 60; ++i) {
    int fd = connect_loopback(app.port());
    ASSERT_GE(fd, 0);
    std::string start = fmt::format("GET / HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Slow: ", app.port());
    ASSERT_GT(::send(fd, start.data(), start.size(), MSG_NOSIGNAL), 0);
    slow.push_back(fd);
  }
  // While all of them trickle, real calls are answered.
  for (int round = 0; round < 5; ++round) {
    for (int fd : slow) (void)::send(fd, "x", 1, MSG_NOSIGNAL);
    expect_calls_answered(app);
  }
  EXPECT_LT(resident_kib(app.pid()) - before, kGrowthKib);
  // None of them finishes its header in time, so the server closes every one of them.
  auto deadline = std::chrono::steady_clock::now() + 90s;
  std::size_t closed = 0;
  std::vector<bool> gone(slow.size(), false);
  while (closed < slow.size() && std::chrono::steady_clock::now() < deadline) {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      if (gone[i]) continue;
      pollfd p{slow[i], POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) continue;
      char buf[512];
      ssize_t n = ::recv(slow[i], buf, sizeof buf, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN)) {
        gone[i] = true;
        ++closed;
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(closed, slow.size());
  for (int fd : slow) ::close(fd);
  expect_calls_answered(app);
}

}  // namespace
}  // namespace hk
