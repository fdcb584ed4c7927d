#include "support/app_process.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace hk::testing {

std::string harborkit_binary() { return std::string(HK_BINARY_DIR) + "/src/shell/harborkit"; }

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

AppProcess::AppProcess() {
  ProcessOptions o;
  o.argv = {harborkit_binary(), "--browser"};
  o.env = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  auto started = Child::start(o);
  if (!started) throw std::runtime_error("could not start harborkit: " + started.error().text);
  child_.emplace(std::move(*started));
  std::regex address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32}))");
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
      address_ = m[0];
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
  child_->signal(SIGTERM);
  child_->wait();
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
  namespace beast = boost::beast;
  namespace net = boost::asio;
  net::io_context ioc;
  beast::websocket::stream<beast::tcp_stream> ws(ioc);
  net::ip::tcp::endpoint at(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_));
  beast::get_lowest_layer(ws).connect(at);
  std::string token = token_;
  ws.set_option(beast::websocket::stream_base::decorator(
      [token](beast::websocket::request_type& req) { req.set("X-Harborkit-Token", token); }));
  ws.handshake("127.0.0.1:" + std::to_string(port_), "/channel?window=" + window);

  std::vector<Json> got;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  if (action) action();
  beast::flat_buffer buffer;
  bool reading = false;
  std::function<void()> read_next = [&] {
    reading = true;
    ws.async_read(buffer, [&](beast::error_code ec, std::size_t) {
      reading = false;
      if (ec) return;
      auto event = parse_json(beast::buffers_to_string(buffer.data()));
      buffer.consume(buffer.size());
      if (event && event->contains("event") && (only.empty() || event->value("event", "") == only)) {
        got.push_back(std::move(*event));
      }
      if (got.size() < want) read_next();
    });
  };
  read_next();
  while (got.size() < want && std::chrono::steady_clock::now() < deadline) {
    ioc.run_for(std::chrono::milliseconds(50));
    if (!reading && got.size() < want) break;  // the channel closed
  }
  beast::error_code ignored;
  beast::get_lowest_layer(ws).close();
  ioc.run_for(std::chrono::milliseconds(10));
  (void)ignored;
  return got;
}

}  // namespace hk::testing
