/*
 * Lets the first launch own a Unix socket and turns later launches into a short question to it.
 * claim_single_instance tries to bind the path; when the path is taken, knock sends "show" and
 * waits for one line, which becomes the answer of a Second claim. When nobody answers the
 * connection, the old file is removed and the bind is tried again. The winner then serves knocks
 * on a listener thread that owns the socket until it stops.
 */
#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "core/log.h"
#include "core/runtime.h"

namespace hk {
namespace {

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  // The terminating zero must fit too: on Linux sun_path has 108 bytes, so a path of 107 bytes
  // passes and one of 108 is refused.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Both sides use this limit, and it includes the closing newline.
constexpr std::size_t kAnswerBytes = 4096;

// Knocks and reads the answer up to the first newline; none when nobody listens.
std::optional<std::string> knock(const sockaddr_un& addr) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  const char msg[] = "show\n";
  // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE that would end the
  // process.
  if (::send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof msg - 1)) {
    ::close(fd);
    return std::nullopt;
  }
  // The first instance answers once it has taken the knock: its line, then "\n".
  timeval limit{20, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  char buf[512];
  while (answer.size() < kAnswerBytes && answer.find('\n') == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // A closed connection or the time limit ends the reading with what has arrived. Even an empty
    // text is returned as an answer, because somebody did accept the knock.
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (auto end = answer.find('\n'); end != std::string::npos) answer.resize(end);
  return answer;
}

}  // namespace

InstanceClaim claim_single_instance(const std::filesystem::path& socket_path,
                                    std::function<std::string()> on_second_launch) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) {
    log_line(fmt::format("single instance: socket path too long: {}", socket_path.string()));
    // A default claim has the role First, so a launch that cannot use the socket goes on, just
    // without a listener.
    return {};
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno != EADDRINUSE) {
      log_line(fmt::format("single instance: {}", std::strerror(errno)));
      ::close(fd);
      return {};
    }
    if (auto answer = knock(addr)) {
      ::close(fd);
      return {InstanceRole::Second, std::move(*answer)};
    }
    ::unlink(socket_path.c_str());  // left by a run that did not end cleanly
  }
  ::chmod(socket_path.c_str(), 0600);
  if (::listen(fd, 8) != 0) {
    ::close(fd);
    return {};
  }
  // The listener is a service loop: a stop shuts the socket down, which ends its accept.
  static auto* listener = new ServiceSlot("hk-instance");
  auto started = listener->start([fd, cb = std::move(on_second_launch)](ServiceLoop& self) {
    self.on_stop([fd] { ::shutdown(fd, SHUT_RDWR); });
    while (!self.stopping()) {
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        break;
      }
      char buf[16];
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      std::string answer;
      // The callback runs on this thread, one client at a time, so a slow one keeps later knocks
      // waiting.
      if (n > 0 && std::string_view(buf, static_cast<size_t>(n)).starts_with("show")) answer = cb();
      // Leaves room for the newline: an answer of 5000 bytes is cut to 4095 and goes out as 4096,
      // just what knock reads at most.
      if (answer.size() > kAnswerBytes - 1) answer.resize(kAnswerBytes - 1);
      answer += '\n';
      (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
    }
    ::close(fd);
  });
  if (!started) {
    log_line(fmt::format("single instance: {}", started.error()));
    ::close(fd);
  }
  return {};
}

}  // namespace hk
