// desktop_host.h: the desktop host as the rest of the program sees it.
//
// The GTK and WebKitGTK host lives in a shared module of its own (gtk/), so a run of the
// browser host never loads the desktop libraries. The module is carried inside the binary and
// loaded only when the desktop host is chosen; its one C entry point opens the display and
// makes the host. Everything the module calls back into (log, paths, JSON, the single
// instance) is resolved against the binary, so there is one copy of each.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/commands.h"
#include "platform/host.h"

namespace hk {

class DesktopHost : public Host {
 public:
  /// Hands one call to the dispatcher; reply is called exactly once, on any thread.
  using InvokeFn =
      std::function<void(std::string name, Json args, std::string label, std::function<void(CommandResult)> reply)>;
  enum class Start { First, Second };

  ~DesktopHost() override;

  /// Claims the single instance. Second: another copy runs and was asked to show "main".
  [[nodiscard]] virtual Start claim_instance() = 0;
  /// Runs the main loop until exit(); ready runs once on the main thread when the loop is up.
  virtual int run(std::function<void()> ready) = 0;

  using Host::evaluate_script;
  /// Evaluates a script in a window's page; done gets the result as JSON text or the error.
  /// For diagnostics and the desktop test.
  virtual void evaluate_script(const std::string& label, const std::string& script,
                               std::function<void(std::expected<std::string, std::string>)> done) = 0;
  /// Writes a PNG picture of a window's page to path; done gets the outcome.
  virtual void save_snapshot(const std::string& label, const std::string& path,
                             std::function<void(std::expected<void, std::string>)> done) = 0;
  /// Shows a page of another origin in an existing window, as if it had got there (the
  /// desktop test plays a foreign page with it).
  virtual bool load_html(const std::string& label, const std::string& html, const std::string& base_url) = 0;
  /// Which tray the item is shown in: "status-notifier", "xembed" or "none".
  virtual std::string tray_kind() const = 0;
  /// The notice shown above a window's page, empty when none shows (for the desktop test).
  virtual std::string window_notice(const std::string& label) const = 0;
};

/// Loads the desktop module (once) and makes the host on an opened display; fails with the
/// sentence for the user and the log when the module cannot load or the display cannot open.
[[nodiscard]] std::expected<std::unique_ptr<DesktopHost>, std::string> make_desktop_host(DesktopHost::InvokeFn invoke);

}  // namespace hk

/// The module's entry point: opens the display and makes the host, or answers null when the
/// display cannot be opened. The caller owns the host.
extern "C" hk::DesktopHost* harborkit_desktop_host(const hk::DesktopHost::InvokeFn* invoke);
