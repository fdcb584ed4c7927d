// browser_host.h: the application without a display, driven from a browser.
//
// The embedded interface is served on 127.0.0.1 at a free port. Every request needs the
// random 128-bit token (given once in the printed address, then kept in a cookie) and must
// name our loopback address in Host and, when present, Origin, so neither another user's
// page nor a DNS-rebinding site can call in. A page says which window it is ("main",
// "popover", "launcher") and only those may call commands. Commands go through POST
// /invoke; events reach each window's pages as server-sent events on /events. Windows,
// tray and shortcuts are kept in memory; the main thread runs posted work until exit.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <thread>

#include "core/commands.h"
#include "platform/memory_host.h"

namespace hk {

class BrowserHost : public MemoryHost {
 public:
  /// Hands one call to the dispatcher; reply is called exactly once, on any thread.
  using InvokeFn = std::function<void(std::string name, Json args, std::string label,
                                      std::function<void(CommandResult)> reply)>;

  explicit BrowserHost(InvokeFn invoke);
  ~BrowserHost() override;

  /// Binds 127.0.0.1 on a free port and starts serving; answers the port.
  [[nodiscard]] std::expected<int, std::string> listen();
  /// "http://127.0.0.1:{port}/?token={token}".
  std::string address() const;
  /// Runs posted work on the calling thread until exit() is called; returns the exit code.
  int run();

  void post_main(std::function<void()> fn) override;
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  void emit_all(const std::string& event, const Json& payload) override;
  void emit_json_to(const std::string& label, const std::string& event, const std::string& payload_json) override;
  void exit(int code) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace hk
