#include "browser_answers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "platform/browser/browser_host.h"
#include "sessions/registry.h"

namespace hk::bench {

namespace {

using Clock = std::chrono::steady_clock;

// One POST /invoke on a fresh connection; answers the body's size (0 on any failure).
std::size_t post_invoke(int port, const std::string& token, const std::string& cmd) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return 0;
  }
  const std::string body = R"({"cmd":")" + cmd + R"(","window":"main","args":{}})";
  const std::string request = "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nX-Harborkit-Token: " + token +
                              "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return 0;
  }
  static thread_local std::vector<char> buffer(1 << 16);
  std::size_t total = 0;
  std::string head;
  bool ok = false;
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    if (head.size() < 16) head.append(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 16));
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  ok = head.starts_with("HTTP/1.1 200");
  return ok ? total : 0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

AnswerFigures measure_browser_answers(int rounds) {
  // The same bytes as an answer, made once, sent as they are.
  const Json ready = hk::sessions::get_sessions();
  BrowserHost host([&ready](std::string name, Json, std::string, std::function<void(CommandResult)> reply) {
    if (name == "get_sessions") {
      spawn_blocking([reply = std::move(reply)] { reply(hk::sessions::get_sessions()); });
    } else {
      spawn_blocking([reply = std::move(reply), &ready] { reply(ready); });
    }
  });
  AnswerFigures f;
  auto port = host.listen();
  if (!port) {
    std::fprintf(stderr, "browser host: %s\n", port.error().c_str());
    return f;
  }
  const std::string address = host.address();
  const std::string token = address.substr(address.find("token=") + 6);

  f.rss_before_mb = resident_mb();
  f.bytes = post_invoke(*port, token, "get_sessions");
  f.rss_after_one_mb = resident_mb();
  for (int i = 1; i < 10; ++i) post_invoke(*port, token, "get_sessions");
  f.rss_after_ten_mb = resident_mb();

  std::vector<double> answer, sent;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    std::size_t a = post_invoke(*port, token, "get_sessions");
    auto t1 = Clock::now();
    std::size_t b = post_invoke(*port, token, "ready_bytes");
    auto t2 = Clock::now();
    if (a == 0 || a != b) std::fprintf(stderr, "answers differ in size: %zu and %zu\n", a, b);
    answer.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    sent.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  std::vector<double> joined;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    Json view = hk::sessions::get_sessions();
    joined.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  f.join_ms = median(joined);
  f.answer_ms = median(answer);
  f.ready_ms = median(sent);
  return f;
}

}  // namespace hk::bench
