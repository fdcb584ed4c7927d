/*
 * Serves raw sockets from a single thread, one connection after another: accept, read the head,
 * count the request, then send the scripted bytes or keep the socket open. The test's thread
 * changes the script under a mutex and reads an atomic counter. An eventfd is polled beside each
 * socket that is waited on, so the destructor can wake the thread whether it waits for a
 * connection or for a request's head.
 */
#include "support/raw_http_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace hk::testing {

struct RawHttpServer::Impl {
  int listener = -1;
  int stop = -1;  // an eventfd: written when the server goes
  int port = 0;
  std::mutex mutex;  // guards answer
  std::optional<std::string> answer;
  // Atomic because the server thread raises it while the test reads it without the mutex.
  std::atomic<int> requests{0};
  std::vector<int> held;  // stalled connections, closed when the server goes; the thread's own
  std::thread thread;

  void serve() {
    for (;;) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {stop, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) continue;
      // Nothing reads the eventfd, so it stays readable once written: a stop noticed inside
      // read_head is seen again here and ends the loop.
      if (fds[1].revents) break;
      int conn = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn < 0) continue;
      if (!read_head(conn)) {
        ::close(conn);
        continue;
      }
      // Counted before the answer is chosen, so a test can see that a request arrived even when it
      // will stall.
      ++requests;
      std::optional<std::string> raw;
      {
        std::lock_guard lock(mutex);
        // Copied under the lock, so a slow send below does not block answer_with().
        raw = answer;
      }
      if (!raw) {
        held.push_back(conn);
        continue;
      }
      std::string_view left = *raw;
      while (!left.empty()) {
        // MSG_NOSIGNAL turns a connection closed by the client into an error return instead of a
        // SIGPIPE. send may take only part of the bytes, so the loop goes on with the rest.
        ssize_t put = ::send(conn, left.data(), left.size(), MSG_NOSIGNAL);
        if (put <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(put));
      }
      ::shutdown(conn, SHUT_WR);
      ::close(conn);
    }
    for (int fd : held) ::close(fd);
  }

  // Reads up to the blank line that ends the request's head (the tests send no body).
  bool read_head(int conn) const {
    // Collected across reads, because the blank line may be split, with "\r\n" ending one read and
    // "\r\n" starting the next.
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      pollfd fds[2] = {{conn, POLLIN, 0}, {stop, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 || fds[1].revents) return false;
      ssize_t got = ::recv(conn, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
};

RawHttpServer::RawHttpServer() : impl_(std::make_unique<Impl>()) {
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The zeroed address asks for port 0, which lets the kernel pick a free one; getsockname then
  // writes the chosen port back into the same structure.
  if (impl_->listener < 0 || ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(impl_->listener, 16) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the raw loopback server could not listen");
  }
  impl_->port = ntohs(address.sin_port);
  impl_->stop = ::eventfd(0, EFD_CLOEXEC);
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

RawHttpServer::~RawHttpServer() {
  std::uint64_t one = 1;
  (void)!::write(impl_->stop, &one, sizeof one);
  // The thread still polls both descriptors, so they may be closed only after it has ended.
  impl_->thread.join();
  ::close(impl_->listener);
  ::close(impl_->stop);
}

std::string RawHttpServer::address() const { return "127.0.0.1:" + std::to_string(impl_->port); }

void RawHttpServer::answer_with(std::optional<std::string> raw) {
  std::lock_guard lock(impl_->mutex);
  impl_->answer = std::move(raw);
}

int RawHttpServer::requests() const { return impl_->requests.load(); }

// The length counts bytes of the body: "abc" with length set gives "Content-Length: 3".
std::string raw_answer(const std::string& body, bool length) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
  if (length) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return head + "\r\n" + body;
}

}  // namespace hk::testing
