// The loopback server under load: pages that stop reading, and clients that hold connections.
#include "platform/browser/http_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "platform/browser/page_channels.h"
#include "support/app_process.h"
#include "support/waiting.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Lets every request in, answers "ok" (a request for /hold only once the test lets it go),
// and registers every channel as a page of "main".
class OpenRoutes : public HttpRoutes {
 public:
  PageChannels pages{PageChannels::Hooks{[](std::string, Json, std::string, std::function<void(CommandResult)> reply) {
                                           reply(Json(nullptr));
                                         },
                                         nullptr}};
  Admission admit(const HttpRequest&) override { return Admission{std::nullopt, 1024, ""}; }
  void handle(HttpRequest request, std::function<void(HttpResponse)> reply) override {
    if (request.target != "/hold") return reply(HttpResponse::text(200, "ok"));
    std::lock_guard lock(mutex_);
    held_.push_back(std::move(reply));
  }
  std::size_t held() {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  // Answers the requests held so far.
  void release() {
    std::vector<std::function<void(HttpResponse)>> replies;
    {
      std::lock_guard lock(mutex_);
      replies.swap(held_);
    }
    for (auto& reply : replies) reply(HttpResponse::text(200, "ok"));
  }
  std::shared_ptr<ChannelListener> open_channel(const HttpRequest&, std::shared_ptr<PageSocket> channel) override {
    return pages.open("main", std::move(channel));
  }

 private:
  std::mutex mutex_;  // guards held_
  std::vector<std::function<void(HttpResponse)>> held_;
};

using hk::testing::eventually;

// A page: a WebSocket client that reads only when told to.
struct Page {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};

  explicit Page(int port) {
    tcp::socket& socket = ws.next_layer();
    socket.open(tcp::v4());
    // A small receive buffer, so what the page does not read stays in the server's queue.
    socket.set_option(net::socket_base::receive_buffer_size(16 * 1024));
    socket.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)));
    ws.read_message_max(64u << 20);
    ws.handshake("127.0.0.1", "/channel");
  }
  // Sends a call and reads its answer, so the server has surely taken the channel as open.
  void call() {
    ws.text(true);
    ws.write(net::buffer(std::string_view(R"({"id":1,"cmd":"x","args":{}})")));
    (void)read();
  }
  // Reads one message; its size, or the error that ended the reading.
  std::expected<std::size_t, beast::error_code> read() {
    beast::flat_buffer buffer;
    beast::error_code ec;
    ws.read(buffer, ec);
    if (ec) return std::unexpected(ec);
    return buffer.size();
  }
};

int connect_raw(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

void send_text(int fd, std::string_view text) { ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size())); }

// True when the server closed the connection (end of stream or reset); waits up to the limit.
bool closed_by_server(int fd, std::chrono::milliseconds limit) {
  return eventually(
      [fd] {
        char c;
        ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
      },
      limit);
}

// Reads an answer's header and answers its status line.
std::string read_status(int fd) {
  std::string got;
  char buf[512];
  while (got.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got.substr(0, got.find("\r\n"));
}

// Sends a whole request and reads its answer's status line.
std::string ask(int fd) {
  send_text(fd, "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  return read_status(fd);
}

TEST(HttpServerChannels, ABroadcastIsOneBufferForAllPages) {
  OpenRoutes routes;
  HttpServer server(routes);
  auto port = server.listen_loopback();
  ASSERT_TRUE(port) << port.error();
  std::vector<std::unique_ptr<Page>> pages;
  for (int i = 0; i < 12; ++i) pages.push_back(std::make_unique<Page>(*port));
  ASSERT_TRUE(eventually([&] { return routes.pages.count("*") == 12; }));

  const long before = testing::resident_kib(::getpid());
  constexpr std::size_t kMessage = 24u << 20;
  std::string text = R"({"event":"big","payload":")" + std::string(kMessage, 'x') + "\"}";
  const std::size_t size = text.size();
  EXPECT_EQ(routes.pages.emit_text("main", std::move(text)), 12u);
  // Twelve pages that read nothing hold one copy between them, not twelve.
  EXPECT_EQ(server.queued_bytes(), size);
  const long grown_kib = testing::resident_kib(::getpid()) - before;
  EXPECT_LT(grown_kib, static_cast<long>(3 * kMessage / 1024)) << "resident memory grew by " << grown_kib << " KiB";
  // Once every page has read it, nothing is held any more.
  for (auto& page : pages) EXPECT_EQ(page->read(), size);
  EXPECT_TRUE(eventually([&] { return server.queued_bytes() == 0; }));
}

TEST(HttpServerChannels, PagesThatFellBehindAreClosedWithAReasonOnceAllQueuesAreFull) {
  OpenRoutes routes;
  ServerLimits limits;
  limits.channel_queue = 64u << 20;
  limits.all_channels_queue = 40u << 20;  // a share of 8 MB for each of five pages
  limits.close_grace = 60s;
  HttpServer server(routes, limits);
  auto port = server.listen_loopback();
  ASSERT_TRUE(port) << port.error();
  Page reader(*port);
  std::vector<std::unique_ptr<Page>> stalled;
  for (int i = 0; i < 4; ++i) stalled.push_back(std::make_unique<Page>(*port));
  ASSERT_TRUE(eventually([&] { return routes.pages.count("*") == 5; }));

  // Six messages of 6 MB fit in all queues together; the seventh does not. A page that keeps
  // up holds at most the newest one, under its share; the stalled ones hold all of them.
  const std::string text(6u << 20, 'x');
  for (int round = 0; round < 7; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(routes.pages.emit_text("main", text), round < 6 ? 5u : 1u);
    EXPECT_EQ(reader.read(), text.size());
  }
  // The stalled pages were closed with a reason, their unsent messages let go at once; each
  // gets the message that was on its way, then the close.
  std::vector<std::future<std::expected<std::size_t, beast::error_code>>> ends;
  for (auto& page : stalled) {
    ends.push_back(std::async(std::launch::async, [&page] {
      std::expected<std::size_t, beast::error_code> got;
      do got = page->read();
      while (got);
      return got;
    }));
  }
  for (std::size_t i = 0; i < stalled.size(); ++i) {
    auto got = ends[i].get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), websocket::error::closed) << got.error().message();
    EXPECT_EQ(std::string(stalled[i]->ws.reason().reason.c_str()), std::string(kFellBehindReason));
  }
  EXPECT_TRUE(eventually([&] { return routes.pages.count("*") == 1; }));
  EXPECT_TRUE(eventually([&] { return server.queued_bytes() == 0; }));
  // The reader still gets what comes next.
  EXPECT_EQ(routes.pages.emit_text("main", "{}"), 1u);
  EXPECT_EQ(reader.read(), 2u);
}

TEST(HttpServerConnections, AtTheLimitTheConnectionIdleLongestMakesRoomAndPageChannelsGoLast) {
  OpenRoutes routes;
  ServerLimits limits;
  limits.connections = 6;
  limits.first_byte_time = 60s;
  limits.keep_alive_time = 60s;
  limits.header_time = 60s;
  HttpServer server(routes, limits);
  auto port = server.listen_loopback();
  ASSERT_TRUE(port) << port.error();
  auto opened = [&](std::size_t n) { return eventually([&] { return server.open_connections() == n; }); };
  // Six connections in every stage: silent since it opened, kept alive after a request, a
  // header still coming in, a request waiting for its answer, a page's channel, and another
  // one kept alive.
  int silent = connect_raw(*port);
  ASSERT_TRUE(opened(1));
  int kept = connect_raw(*port);
  ASSERT_EQ(ask(kept), "HTTP/1.1 200 OK");
  int arriving = connect_raw(*port);
  send_text(arriving, "GET /slow HTTP/1.1\r\n");
  int serving = connect_raw(*port);
  send_text(serving, "GET /hold HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  ASSERT_TRUE(eventually([&] { return routes.held() == 1; }));
  Page page(*port);
  ASSERT_TRUE(eventually([&] { return routes.pages.count("*") == 1; }));
  int kept_later = connect_raw(*port);
  ASSERT_EQ(ask(kept_later), "HTTP/1.1 200 OK");
  ASSERT_TRUE(opened(6));

  // Each new page is served, and each time the connection that is first to go makes room:
  // idle ones longest idle first, then the header still coming in, then the request under
  // way, and a page's channel only when nothing else is left (the quietest one first).
  struct Step {
    const char* victim;
    std::function<bool()> closed;
  } steps[] = {
      {"silent", [&] { return closed_by_server(silent, 10s); }},
      {"kept alive first", [&] { return closed_by_server(kept, 10s); }},
      {"kept alive later", [&] { return closed_by_server(kept_later, 10s); }},
      {"arriving", [&] { return closed_by_server(arriving, 10s); }},
      {"serving", [&] { return closed_by_server(serving, 10s); }},
      {"the first page's channel", [&] { return closed_by_server(page.ws.next_layer().native_handle(), 10s); }},
  };
  const std::vector<int> fds = {silent, kept, kept_later, arriving, serving};
  std::vector<std::unique_ptr<Page>> later_pages;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].victim);
    later_pages.push_back(std::make_unique<Page>(*port));
    later_pages.back()->call();
    EXPECT_TRUE(steps[i].closed());
    for (std::size_t j = i + 1; j < fds.size(); ++j) EXPECT_FALSE(closed_by_server(fds[j], 0ms)) << j;
  }
  EXPECT_TRUE(eventually([&] { return routes.pages.count("*") == later_pages.size(); }));
  EXPECT_EQ(routes.held(), 1u);  // the closed request's command still answers, to no one
  routes.release();
  for (int fd : fds) ::close(fd);
}

TEST(HttpServerConnections, AConnectionThatSendsNothingIsClosedLongBeforeTheHeaderTime) {
  OpenRoutes routes;
  ServerLimits limits;
  limits.first_byte_time = 300ms;
  limits.header_time = 60s;
  HttpServer server(routes, limits);
  auto port = server.listen_loopback();
  ASSERT_TRUE(port) << port.error();
  int silent = connect_raw(*port);
  int started = connect_raw(*port);
  send_text(started, "GET /slow HTTP/1.1\r\n");
  EXPECT_TRUE(closed_by_server(silent, 10s));
  // One that began its request has the whole header time.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(closed_by_server(started, 0ms));
  send_text(started, "Host: 127.0.0.1\r\n\r\n");
  char buf[64];
  ssize_t n = ::recv(started, buf, sizeof buf, 0);
  ASSERT_GT(n, 12);
  EXPECT_EQ(std::string(buf, 12), "HTTP/1.1 200");
  ::close(silent);
  ::close(started);
}

TEST(HttpServerConnections, AKeptAliveConnectionIsClosedOnceIdleForItsTime) {
  OpenRoutes routes;
  ServerLimits limits;
  limits.first_byte_time = 60s;
  limits.keep_alive_time = 300ms;
  limits.header_time = 60s;
  HttpServer server(routes, limits);
  auto port = server.listen_loopback();
  ASSERT_TRUE(port) << port.error();
  int idle = connect_raw(*port);
  ASSERT_EQ(ask(idle), "HTTP/1.1 200 OK");
  // This one sends the start of its next request with its first one.
  int next = connect_raw(*port);
  send_text(next, "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /x HTTP/1.1\r\n");
  ASSERT_EQ(read_status(next), "HTTP/1.1 200 OK");
  EXPECT_TRUE(closed_by_server(idle, 10s));
  // The other one has been open as long, but its next request began: it has the header time.
  EXPECT_FALSE(closed_by_server(next, 0ms));
  send_text(next, "Host: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(read_status(next), "HTTP/1.1 200 OK");
  ::close(idle);
  ::close(next);
}

}  // namespace
}  // namespace hk
