#include "support/app_process.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <regex>
#include <thread>

namespace hk::testing {

std::string harborkit_binary() { return std::string(HK_BINARY_DIR) + "/src/shell/harborkit"; }

AppProcess::AppProcess() {
  ProcessOptions o;
  o.argv = {harborkit_binary(), "--browser"};
  o.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  auto started = Child::start(o);
  if (!started) throw std::runtime_error("could not start harborkit: " + started.error().text);
  child_.emplace(std::move(*started));
  std::regex address(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{child_->out_fd(), POLLIN, 0}, {child_->err_fd(), POLLIN, 0}};
    if (::poll(fds, 2, 100) <= 0) continue;
    if (fds[1].revents & POLLIN) (void)::read(child_->err_fd(), buf, sizeof buf);  // keep stderr flowing
    if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
    ssize_t n = ::read(child_->out_fd(), buf, sizeof buf);
    if (n <= 0) break;
    output_.append(buf, static_cast<size_t>(n));
    std::smatch m;
    if (std::regex_search(output_, m, address)) {
      port_ = std::stoi(m[1]);
      token_ = m[2];
      break;
    }
  }
  if (port_ == 0) throw std::runtime_error("harborkit printed no address: " + output_);
  // Standard error must keep draining or a chatty run would block on a full pipe.
  std::thread([fd = ::dup(child_->err_fd())] {
    char sink[4096];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
    ::close(fd);
  }).detach();
}

AppProcess::~AppProcess() {
  if (!child_) return;
  if (!stop(SIGTERM, std::chrono::seconds(60))) ADD_FAILURE() << "harborkit did not end on SIGTERM within 60 s";
}

std::optional<int> AppProcess::stop(int sig, std::chrono::milliseconds limit) {
  if (!child_) return std::nullopt;
  ::kill(child_->pid(), sig);
  auto until = std::chrono::steady_clock::now() + limit;
  while (!child_->exited() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::optional<int> code;
  if (child_->exited()) {
    code = child_->wait();
  } else {
    child_->signal(SIGKILL);
    child_->wait();
  }
  child_.reset();
  return code;
}

void AppProcess::kill_hard() {
  if (!child_) return;
  child_->signal(SIGKILL);
  child_->wait();
  child_.reset();
}

Json AppProcess::invoke(const std::string& cmd, const Json& args, const std::string& window) {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(60, 0);
  httplib::Headers headers = {{"X-Harborkit-Token", token_}};
  Json body = {{"cmd", cmd}, {"args", args}, {"window", window}};
  auto res = client.Post("/invoke", headers, to_compact(body), "application/json");
  if (!res) return Json{{"ok", false}, {"error", "no answer"}};
  if (res->status != 200) return Json{{"ok", false}, {"status", res->status}};
  return *parse_json(res->body);
}

std::vector<Json> AppProcess::events(const std::string& window, std::size_t want, std::chrono::milliseconds timeout,
                                     const std::function<void()>& action, const std::string& only) {
  std::vector<Json> got;
  std::mutex m;
  std::atomic<bool> connected{false}, done{false};
  std::thread reader([&] {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(timeout.count() / 1000 + 1, 0);
    std::string buffer;
    client.Get("/events?window=" + window, {{"X-Harborkit-Token", token_}}, [&](const char* data, size_t len) {
      connected = true;
      buffer.append(data, len);
      for (auto end = buffer.find("\n\n"); end != std::string::npos; end = buffer.find("\n\n")) {
        std::string block = buffer.substr(0, end);
        buffer.erase(0, end + 2);
        if (!block.starts_with("data: ")) continue;
        Json event = *parse_json(block.substr(6));
        if (!only.empty() && event.value("event", "") != only) continue;
        std::lock_guard lock(m);
        got.push_back(std::move(event));
      }
      std::lock_guard lock(m);
      return !done && got.size() < want;
    });
  });
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!connected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (action) action();
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(m);
      if (got.size() >= want) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  done = true;
  // A ping arrives at least every 10 s and ends the read once done is set.
  reader.join();
  std::lock_guard lock(m);
  return got;
}

}  // namespace hk::testing
