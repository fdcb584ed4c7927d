// raw_http_server.h: a loopback server that answers with bytes a test writes by hand, or never.
//
// The tracker emulator speaks well-formed HTTP through a library; some tests need what a
// library will not send: a body without a Content-Length that ends when the connection closes,
// or a server that takes the request and then says nothing at all (a stalled network call).
// Each connection reads the request's head, then gets the scripted bytes and is closed, or,
// with no answer scripted, is held open without a word until the server goes.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace hk::testing {

class RawHttpServer {
 public:
  /// Listens on a free loopback port; no answer is scripted yet (every request stalls).
  RawHttpServer();
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  /// "127.0.0.1:port".
  std::string address() const;
  /// Every later connection gets exactly these bytes, then the server closes it; none: every
  /// later request is taken and never answered.
  void answer_with(std::optional<std::string> raw);
  /// Requests whose head was read so far.
  int requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// "HTTP/1.1 200 OK" with the body; with `length` a Content-Length header, without it none
/// (the body ends with the connection).
std::string raw_answer(const std::string& body, bool length);

}  // namespace hk::testing
