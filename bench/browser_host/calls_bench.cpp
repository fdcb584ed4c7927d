// Times command calls against a running browser host: N clients, each on one kept-alive
// connection (POST /invoke over HTTP/1.1, or a page channel over WebSocket), each making M
// calls one after another. Prints the latency percentiles over all calls and the throughput.
//   browser_host --port P --token T [--clients 50] [--calls 10000] [--transport http|ws]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
  int port = 0;
  std::string token;
  int clients = 50;
  int calls = 10000;
  std::string transport = "http";
  std::string command = "canvas_shown";
};

const std::string kCallBody = R"({"cmd":"canvas_shown","args":{},"window":"main"})";

// One client's latencies in microseconds; an unexpected answer ends the program.
std::vector<double> http_client(const Options& o) {
  // Each client owns its context and uses only blocking calls, so nothing has to run the context
  // and the client threads share no connection state.
  net::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.connect(net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(o.port)));
  // Turns off Nagle's algorithm, which could hold back small writes and add its wait to the
  // measured latency.
  stream.socket().set_option(net::ip::tcp::no_delay(true));
  http::request<http::string_body> req{http::verb::post, "/invoke", 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(o.port));
  req.set("X-Harborkit-Token", o.token);
  req.set(http::field::content_type, "application/json");
  req.keep_alive(true);
  req.body() = kCallBody;
  // Sets Content-Length from the body, so it has to come after the body is assigned. The finished
  // request is then sent unchanged for every call.
  req.prepare_payload();
  std::vector<double> took;
  took.reserve(static_cast<std::size_t>(o.calls));
  // Kept across calls because a read may take in bytes beyond the current response, and those
  // belong to the next one.
  beast::flat_buffer buffer;
  for (int i = 0; i < o.calls; ++i) {
    auto start = Clock::now();
    http::write(stream, req);
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    // The clock stops before the answer is checked, so the search through the body is not counted.
    took.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (res.result_int() != 200 || res.body().find("\"ok\":true") == std::string::npos) {
      std::fprintf(stderr, "unexpected answer: %d %s\n", res.result_int(), res.body().c_str());
      std::exit(1);
    }
  }
  return took;
}

std::vector<double> ws_client(const Options& o) {
  net::io_context ioc;
  beast::websocket::stream<beast::tcp_stream> ws(ioc);
  beast::get_lowest_layer(ws).connect(
      net::ip::tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(o.port)));
  beast::get_lowest_layer(ws).socket().set_option(net::ip::tcp::no_delay(true));
  std::string token = o.token;
  // The decorator runs on the upgrade request, so it must be set before the handshake for the
  // token header to be sent.
  ws.set_option(beast::websocket::stream_base::decorator(
      [token](beast::websocket::request_type& r) { r.set("X-Harborkit-Token", token); }));
  ws.handshake("127.0.0.1:" + std::to_string(o.port), "/channel?window=main");
  ws.text(true);
  std::vector<double> took;
  took.reserve(static_cast<std::size_t>(o.calls));
  beast::flat_buffer buffer;
  for (int i = 0; i < o.calls; ++i) {
    // Built before the clock starts. Ids count from 1, so the pass with i = 0 sends id 1.
    std::string message = R"({"id":)" + std::to_string(i + 1) + R"(,"cmd":"canvas_shown","args":{}})";
    auto start = Clock::now();
    ws.write(net::buffer(message));
    for (;;) {  // events may come between; the answer carries our id
      // A read appends to the buffer, so the previous message has to be dropped first or both
      // would end up in one text.
      buffer.consume(buffer.size());
      ws.read(buffer);
      std::string text = beast::buffers_to_string(buffer.data());
      // The trailing comma makes the match exact: a search for id 1 does not accept id 12. It also
      // means the answer must carry another field after its id.
      if (text.find("\"id\":" + std::to_string(i + 1) + ",") == std::string::npos) continue;
      if (text.find("\"ok\":true") == std::string::npos) {
        std::fprintf(stderr, "unexpected answer: %s\n", text.c_str());
        std::exit(1);
      }
      break;
    }
    // Unlike the HTTP client's figure, this includes the text searches and any events read while
    // waiting.
    took.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return took;
}

// Expects ascending values and p from 0 to 1, and rounds the position down without interpolating.
// With 10 values and p = 0.9, 0.9 * 9 = 8.1 picks index 8, the second largest.
double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  auto at = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[at];
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Arguments are read as key and value pairs; an unknown key is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--port") o.port = std::stoi(value);
    else if (key == "--token") o.token = value;
    else if (key == "--clients") o.clients = std::stoi(value);
    else if (key == "--calls") o.calls = std::stoi(value);
    else if (key == "--transport") o.transport = value;
  }
  if (o.port == 0 || o.token.empty()) {
    std::fprintf(stderr, "usage: browser_host --port P --token T [--clients N] [--calls M] [--transport http|ws]\n");
    return 2;
  }
  // One slot per client, sized before any thread starts, so each thread writes only its own
  // element and no lock is needed.
  std::vector<std::vector<double>> results(static_cast<std::size_t>(o.clients));
  std::vector<std::thread> threads;
  // Started before the threads, so the throughput also covers thread start and connection setup,
  // which the latencies leave out.
  auto start = Clock::now();
  for (int c = 0; c < o.clients; ++c) {
    threads.emplace_back([&, c] {
      results[static_cast<std::size_t>(c)] = o.transport == "ws" ? ws_client(o) : http_client(o);
    });
  }
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<double> all;
  for (const auto& r : results) all.insert(all.end(), r.begin(), r.end());
  std::sort(all.begin(), all.end());
  std::printf("%s: %d clients x %d calls kept alive: %zu calls in %.2f s (%.0f calls/s)\n", o.transport.c_str(),
              o.clients, o.calls, all.size(), seconds, static_cast<double>(all.size()) / seconds);
  std::printf("  latency ms: p50 %.3f  p90 %.3f  p99 %.3f  p99.9 %.3f  max %.3f\n", percentile(all, 0.5) / 1000,
              percentile(all, 0.9) / 1000, percentile(all, 0.99) / 1000, percentile(all, 0.999) / 1000,
              all.empty() ? 0 : all.back() / 1000);
  return 0;
}
