/*
 * Times get_sessions over loopback HTTP, and a watcher's start up to its first ready answer. One
 * measurement runs a BrowserHost in this process and sends it one request at a time, setting the
 * freshly built answer against a stored copy, a cpp-httplib server and the plain in-process call.
 * The other forks, so that host, watcher and registry start up in the child, and brings its
 * figures back through a pipe as raw bytes. The clients read until the peer closes, which is why
 * the requests ask for Connection: close.
 */
#include "browser_answers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/runtime.h"
#include "platform/browser/browser_host.h"
#include "platform/host.h"
#include "sessions/registry.h"
#include "sessions/watcher.h"

namespace hk::bench {

namespace {

using Clock = std::chrono::steady_clock;

struct Fetched {
  std::size_t bytes = 0;  // all that came back; 0 on any failure
  std::string head;       // the first bytes, status line and headers and the body's start
  double first_byte_ms = 0;
  double total_ms = 0;  // request to the last byte
};

// One request on a fresh connection to 127.0.0.1:port, read to the end.
Fetched fetch(int port, const std::string& request) {
  Fetched out;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return out;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return out;
  }
  const auto t0 = Clock::now();
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return out;
  }
  // Kept between calls, so repeated requests reuse one 64 KB buffer and the client adds next to
  // nothing to the resident memory being measured.
  static thread_local std::vector<char> buffer(1 << 16);
  std::size_t total = 0;
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    if (total == 0) out.first_byte_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // Caps the kept part at 1024 bytes: after a first read of 300 bytes, the next one adds at most
    // 724. The rest is only counted.
    if (out.head.size() < 1024) {
      out.head.append(buffer.data(), std::min<std::size_t>(static_cast<std::size_t>(n), 1024 - out.head.size()));
    }
    total += static_cast<std::size_t>(n);
  }
  out.total_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  ::close(fd);
  // Any other status leaves bytes at 0, which callers take as failure. The total counts status
  // line and headers as well as the body.
  if (out.head.starts_with("HTTP/1.1 200")) out.bytes = total;
  return out;
}

std::string invoke_request(int port, const std::string& token, const std::string& cmd) {
  // cmd goes into the JSON without escaping, so it has to be a plain command name.
  const std::string body = R"({"cmd":")" + cmd + R"(","window":"main","args":{}})";
  return "POST /invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Harborkit-Token: " + token +
         "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One POST /invoke on a fresh connection; answers the body's size (0 on any failure).
std::size_t post_invoke(int port, const std::string& token, const std::string& cmd) {
  return fetch(port, invoke_request(port, token, cmd)).bytes;
}

// The body of a reply: what follows the blank line after the headers.
std::string body_of(const std::string& reply) {
  // The four skipped characters are the two line ends around the blank line. A reply without them,
  // such as an empty one, gives an empty body.
  auto at = reply.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : reply.substr(at + 4);
}

// The whole of one POST /invoke answer, headers and body.
std::string whole_reply(int port, const std::string& token, const std::string& cmd) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return out;
  }
  const std::string request = invoke_request(port, token, cmd);
  (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  // Unlike fetch, this keeps every byte, because the static server later needs the body itself and
  // not just its size.
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // With an even count this takes the upper of the two middle values: for 10 rounds, index 5, the
  // sixth smallest.
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

double resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The kernel gives this line in kB. stod skips the blanks after the six-character label and
    // stops before the unit, so 204800 kB becomes 200 MB.
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

AnswerFigures measure_browser_answers(int rounds) {
  // The same bytes as an answer, made once, sent as they are.
  const Json ready = hk::sessions::get_sessions();
  // Both branches answer from the blocking pool, so the difference between them is building the
  // answer against copying ready. The handler holds ready by reference, so ready must be declared
  // before host to outlive it.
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

  // The stored copy in ready already exists here, so its memory is part of the starting figure.
  f.rss_before_mb = resident_mb();
  f.bytes = post_invoke(*port, token, "get_sessions");
  f.rss_after_one_mb = resident_mb();
  // Starts at 1 because the call above was the first of the ten.
  for (int i = 1; i < 10; ++i) post_invoke(*port, token, "get_sessions");
  f.rss_after_ten_mb = resident_mb();

  std::vector<double> answer, sent;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    // The two kinds take turns within a round, so a change in the machine's load falls on both
    // alike.
    std::size_t a = post_invoke(*port, token, "get_sessions");
    auto t1 = Clock::now();
    std::size_t b = post_invoke(*port, token, "ready_bytes");
    auto t2 = Clock::now();
    if (a == 0 || a != b) std::fprintf(stderr, "answers differ in size: %zu and %zu\n", a, b);
    answer.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    sent.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  // The same body from an independent server: cpp-httplib on loopback, the bytes in memory.
  const std::string body = body_of(whole_reply(*port, token, "get_sessions"));
  {
    httplib::Server server;
    server.Get("/answer", [&body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json");
    });
    const int static_port = server.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks until stop, so it needs its own thread. Waiting for is_running
    // keeps the server's start out of the first timing.
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string get = "GET /answer HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(static_port) +
                            "\r\nConnection: close\r\n\r\n";
    std::vector<double> served;
    for (int i = 0; i < rounds; ++i) {
      auto t0 = Clock::now();
      std::size_t n = fetch(static_port, get).bytes;
      served.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      // n includes the headers, so a full reply is larger than the body; anything smaller was cut
      // short or failed.
      if (n < body.size()) std::fprintf(stderr, "the static server sent %zu bytes of %zu\n", n, body.size());
    }
    // stop has to come before join, which would otherwise wait forever, and join before the block
    // ends, since the thread uses server and body.
    server.stop();
    serving.join();
    f.static_ms = median(served);
  }
  std::vector<double> joined;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    Json view = hk::sessions::get_sessions();
    // The clock is read while view is still alive, so freeing the answer is not counted.
    joined.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  f.join_ms = median(joined);
  f.answer_ms = median(answer);
  f.ready_ms = median(sent);
  return f;
}

LaunchFigures measure_launch(const char* home) {
  int fds[2];
  LaunchFigures r;
  if (::pipe(fds) != 0) return r;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The watcher's log lines are not the benchmark's output.
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, 2);
    BrowserHost host([](std::string name, Json, std::string, std::function<void(CommandResult)> reply) {
      if (name != "get_sessions") return reply(std::unexpected(std::string("not here")));
      spawn_blocking([reply = std::move(reply)] { reply(hk::sessions::get_sessions()); });
    });
    auto port = host.listen();
    if (!port) ::_exit(1);
    // Installed before the watcher starts, so its events have a host from the first pass on. The
    // clock below starts once the host is already listening.
    set_host(&host);
    const std::string address = host.address();
    const std::string request = invoke_request(*port, address.substr(address.find("token=") + 6), "get_sessions");
    const auto t0 = Clock::now();
    hk::sessions::start_sessions_watcher(home);
    for (;;) {
      Fetched got = fetch(*port, request);
      ++r.calls;
      // A failed call ends the wait with complete_s still 0, though calls has counted it.
      if (got.bytes == 0) break;
      // Only the first 1024 bytes of the reply are searched, so the ready flag has to stay near
      // the start of the answer.
      if (got.head.find("\"ready\":true") != std::string::npos) {
        r.complete_s = std::chrono::duration<double>(Clock::now() - t0).count();
        r.bytes = got.bytes;
        r.first_byte_ms = got.first_byte_ms;
        r.ready_call_ms = got.total_ms;
        break;
      }
      // A page learns of the first list from its event; a poll every 10 ms stands in for that
      // without taking the pass's processor time away from it.
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The last call again, timed alone: the answer to a ready registry.
    auto t1 = Clock::now();
    (void)fetch(*port, request);
    r.last_call_ms = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
    (void)!::write(fds[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(fds[1]);
  // With the parent's write end closed, a child that exits without writing gives end of file here
  // instead of a hang, and the figures go back to zero.
  if (::read(fds[0], &r, sizeof r) != sizeof r) r = LaunchFigures{};
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return r;
}

}  // namespace hk::bench
