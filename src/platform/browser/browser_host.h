// browser_host.h: the application without a display, driven from a browser.
//
// The embedded interface is served on 127.0.0.1 at a free port (http_server.h gives the
// limits and timeouts). The page and its static files need no token; everything else needs
// the random 128-bit token, which is printed once in the address's fragment ("#token=…",
// never sent to a server), kept by the page in session storage and sent with every call
// (request_rules.h says how); it is never a cookie. Requests whose Host or Origin is not ours
// are refused. Each page carries its calls and events over one WebSocket (page_channels.h);
// POST /invoke and POST /emit with the X-Harborkit-Token header stay for scripts and tests.
// A window is shown while a browser tab of it is visible. What a browser host cannot do for
// the page (open a file or an address on the desktop, reveal a folder, native dialogs, global
// shortcuts) fails with a sentence; a notification shows in the open pages. Tray and
// autostart are kept in memory; the main thread runs posted work until exit.
#pragma once

#include <memory>
#include <string>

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
  /// "http://127.0.0.1:{port}/#token={token}"; empty before listen().
  std::string address() const;
  /// Runs posted work on the calling thread until exit() is called; returns the exit code.
  int run();

  void post_main(std::function<void()> fn) override;
  // Secrets go to the Secret Service on the session bus, as on the desktop; without one the
  // calls fail with a sentence saying what to start.
  std::expected<void, std::string> secret_set(const std::string& service, const std::string& account,
                                              const std::string& secret) override;
  std::expected<std::optional<std::string>, std::string> secret_get(const std::string& service,
                                                                    const std::string& account) override;
  std::expected<void, std::string> secret_delete(const std::string& service, const std::string& account) override;
  void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  void emit_all(const std::string& event, const Json& payload) override;
  void emit_json_to(const std::string& label, const std::string& event, const std::string& payload_json) override;
  void exit(int code) override;

  std::optional<bool> is_visible(const std::string& label) override;

  std::expected<void, std::string> start_shortcuts() override;
  std::expected<void, ShortcutError> register_shortcut(const std::string& accelerator) override;
  std::expected<void, std::string> notify(const std::string& title, const std::string& body) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  std::expected<void, std::string> reveal_path(const std::filesystem::path& path) override;
  std::expected<void, std::string> copy_text(const std::string& text) override;
  std::expected<void, std::string> dialogs_available() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Raises this process's soft open-file limit to its hard one and logs what it did; a refusal
/// is logged and the limit stays. Called once at start-up, before the browser host is made,
/// since the host sizes its connection limit from the soft limit it finds.
void raise_open_file_limit();

/// The event that shows a notification inside the open pages: {title, body}.
inline constexpr std::string_view kPageNotificationEvent = "page://notification";

}  // namespace hk
