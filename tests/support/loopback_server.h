// loopback_server.h: a small HTTP or HTTPS server on 127.0.0.1 for a suite's own endpoints.
//
// Each connection carries one request and is closed after its answer ("Connection: close"):
// the client under test keeps idle connections in its cache, and a server that kept them
// alive would hold every stop for its whole keep-alive time. The https form serves a
// certificate made for this server alone (self-signed, a fresh P-256 key, valid for 127.0.0.1
// and localhost), written to certificate_file() so the client can be told to trust it and
// nothing else. Routes are set on routes() before start(); the server stops when it goes.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace hk::testing {

class LoopbackServer {
 public:
  enum class Scheme { Http, Https };
  explicit LoopbackServer(Scheme scheme = Scheme::Http);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  /// Where the routes are set, before start().
  httplib::Server& routes() { return *server_; }
  /// Serves on a free port; returns once the server loop runs.
  void start();
  int port() const { return port_; }
  /// "http://127.0.0.1:{port}" or "https://127.0.0.1:{port}", followed by the path.
  std::string url(std::string_view path = "") const;
  /// The PEM file of the https server's certificate; empty for http.
  const std::filesystem::path& certificate_file() const { return certificate_file_; }

 private:
  Scheme scheme_;
  std::unique_ptr<httplib::Server> server_;
  std::filesystem::path folder_, certificate_file_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace hk::testing
