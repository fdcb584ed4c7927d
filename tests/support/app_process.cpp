/*
 * Runs the real binary as a child process and talks to it as a page would. The AppProcess
 * constructor reads standard output until the address line appears, and the port and token found
 * there are what invoke and events use afterwards. Commands go over HTTP, one client per call,
 * while PageChannel holds a WebSocket whose next() is the single place that reads messages; call()
 * and events() are both built on it. Once stop or kill_hard has emptied child_, the destructor has
 * nothing left to end.
 */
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
#include "support/waiting.h"

namespace hk::testing {

std::string harborkit_binary() { return std::string(HK_BINARY_DIR) + "/src/shell/harborkit"; }

long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Skips the six characters of the label; stol passes over the padding and stops at the unit. A
    // process that is gone has no file to read, so the loop never runs and the answer is -1.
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
  // The output is searched as a whole after each read, so a line split over two reads still
  // matches. Requiring all 32 digits keeps a line cut inside the token from matching early.
  std::regex address(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32}))");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fds[2] = {{child_->out_fd(), POLLIN, 0}, {child_->err_fd(), POLLIN, 0}};
    // Waking at least every 100 ms lets the loop look at its deadline even when the program prints
    // nothing.
    if (::poll(fds, 2, 100) <= 0) continue;
    if (fds[1].revents & POLLIN) (void)::read(child_->err_fd(), buf, sizeof buf);  // keep stderr flowing
    // A hang-up is let through so that read sees the end of output and the loop breaks at once,
    // instead of waiting out the 20 s.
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
    // The thread reads its own duplicate of the descriptor, so it does not depend on child_ and
    // ends by itself when the pipe closes.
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
  (void)hk::testing::eventually([this] { return child_->exited(); }, limit);
  std::optional<int> code;
  // Asks again rather than using the wait's result, so a process that ended right at the limit
  // still gives its exit code.
  if (child_->exited()) {
    code = child_->wait();
  } else {
    child_->signal(SIGKILL);
    // Reaps the killed process; its code is dropped so that the caller sees none and knows the
    // limit passed.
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
  // This reply has no "error" field, so refusal() answers an empty sentence for it.
  if (res->status != 200) return Json{{"ok", false}, {"status", res->status}};
  return *parse_json(res->body);
}

Json ok(AppProcess& app, const std::string& cmd, const Json& args) {
  Json reply = app.invoke(cmd, args);
  EXPECT_EQ(reply["ok"], true) << cmd << ": " << reply.dump();
  return reply.value("value", Json());
}

std::string refusal(AppProcess& app, const std::string& cmd, const Json& args) {
  Json reply = app.invoke(cmd, args);
  EXPECT_EQ(reply["ok"], false) << cmd << ": " << reply.dump();
  return reply.value("error", std::string());
}

struct PageChannel::Impl {
  // Declared before the stream, which is built on it and so must be destroyed first.
  boost::asio::io_context ioc;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws{ioc};
  boost::beast::flat_buffer buffer;
  // True while a read is outstanding. It outlives a next() that timed out, because a stream allows
  // only one read at a time.
  bool reading = false;
  bool closed = false;
  std::optional<Json> last;
};

PageChannel::PageChannel(int port, const std::string& token, const std::string& window)
    : impl_(std::make_unique<Impl>()) {
  namespace beast = boost::beast;
  namespace net = boost::asio;
  net::ip::tcp::endpoint at(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  beast::get_lowest_layer(impl_->ws).connect(at);
  // Must be set before the handshake, since it adds the token to the upgrade request itself.
  impl_->ws.set_option(beast::websocket::stream_base::decorator(
      [token](beast::websocket::request_type& req) { req.set("X-Harborkit-Token", token); }));
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), "/channel?window=" + window);
}

PageChannel::~PageChannel() {
  boost::beast::error_code ignored;
  // Drops the connection without a WebSocket closing handshake, and takes the error as a value so
  // the destructor does not throw.
  boost::beast::get_lowest_layer(impl_->ws).socket().close(ignored);
}

void PageChannel::send(const Json& message) {
  impl_->ws.text(true);
  impl_->ws.write(boost::asio::buffer(to_compact(message)));
}

std::optional<Json> PageChannel::next(const std::function<bool(const Json&)>& want, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!impl_->closed && std::chrono::steady_clock::now() < deadline) {
    if (!impl_->reading) {
      impl_->reading = true;
      impl_->ws.async_read(impl_->buffer, [this](boost::beast::error_code ec, std::size_t) {
        impl_->reading = false;
        if (ec) {
          impl_->closed = true;
          return;
        }
        auto parsed = parse_json(boost::beast::buffers_to_string(impl_->buffer.data()));
        // Empties the buffer, or the next message would be appended to this one.
        impl_->buffer.consume(impl_->buffer.size());
        if (parsed) impl_->last = std::move(*parsed);
      });
    }
    // A context that ran out of work stays stopped, and run_for would return at once without this.
    impl_->ioc.restart();
    impl_->ioc.run_for(std::chrono::milliseconds(20));
    if (impl_->last) {
      Json message = std::move(*impl_->last);
      impl_->last.reset();
      // A message that is not wanted is dropped, not kept for later: an event that arrives while
      // call() waits for its answer cannot be read afterwards.
      if (want(message)) return message;
    }
  }
  return std::nullopt;
}

std::optional<Json> PageChannel::call(const std::string& cmd, const Json& args, std::chrono::milliseconds timeout) {
  std::uint64_t id = next_id_++;
  send(Json{{"id", id}, {"cmd", cmd}, {"args", args}});
  // Ids start at 1, so the default of 0 keeps events, which carry no id, from passing as the
  // answer.
  return next([&](const Json& m) { return m.value("id", std::uint64_t{0}) == id; }, timeout);
}

std::vector<Json> AppProcess::events(const std::string& window, std::size_t want, std::chrono::milliseconds timeout,
                                     const std::function<void()>& action, const std::string& only) {
  // The channel is open before the action runs, so events the action causes are not missed.
  PageChannel channel(port_, token_, window);
  if (action) action();
  std::vector<Json> got;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (got.size() < want) {
    // One deadline covers all events: with 1000 ms allowed and the first event after 300, the
    // second has 700 left.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    auto event = channel.next(
        [&](const Json& m) { return m.contains("event") && (only.empty() || m.value("event", "") == only); }, left);
    // On a timeout or a closed channel the caller gets what arrived so far, which may be fewer
    // than want.
    if (!event) break;
    got.push_back(std::move(*event));
  }
  return got;
}

}  // namespace hk::testing
