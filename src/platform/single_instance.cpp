#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"

namespace hk {
namespace {

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool knock(const sockaddr_un& addr) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    const char msg[] = "show\n";
    ok = ::send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof msg - 1);
    char c;
    (void)::recv(fd, &c, 1, 0);  // wait until the first instance has taken the knock
  }
  ::close(fd);
  return ok;
}

}  // namespace

InstanceRole claim_single_instance(const std::filesystem::path& socket_path, std::function<void()> on_second_launch) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) {
    log_line(fmt::format("single instance: socket path too long: {}", socket_path.string()));
    return InstanceRole::First;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return InstanceRole::First;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno != EADDRINUSE) {
      log_line(fmt::format("single instance: {}", std::strerror(errno)));
      ::close(fd);
      return InstanceRole::First;
    }
    if (knock(addr)) {
      ::close(fd);
      return InstanceRole::Second;
    }
    ::unlink(socket_path.c_str());  // left by a run that did not end cleanly
  }
  ::chmod(socket_path.c_str(), 0600);
  if (::listen(fd, 8) != 0) {
    ::close(fd);
    return InstanceRole::First;
  }
  std::thread([fd, cb = std::move(on_second_launch)] {
    for (;;) {
      int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR) continue;
        return;
      }
      char buf[16];
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n > 0 && std::string_view(buf, static_cast<size_t>(n)).starts_with("show")) cb();
      (void)::send(client, "k", 1, MSG_NOSIGNAL);
      ::close(client);
    }
  }).detach();
  return InstanceRole::First;
}

}  // namespace hk
