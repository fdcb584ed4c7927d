#include "shell/start.h"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "core/descendants.h"
#include "core/files.h"
#include "core/huge_pages.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/runtime.h"
#include "platform/browser/browser_host.h"
#include "platform/desktop_host.h"
#include "platform/single_instance.h"
#include "shell/app_context.h"
#include "shell/command_bodies.h"
#include "shell/dispatcher.h"
#include "shell/exit.h"
#include "shell/quit_signals.h"
#include "shell/setup.h"
#include "shell/windows.h"

namespace hk {
namespace {

void invoke_from_transport(std::string name, Json args, std::string label, std::function<void(CommandResult)> reply) {
  accept_call(CommandCall{std::move(name), std::move(args), std::move(label), std::move(reply)});
}

// What every host does once its loop has ended: the live runs stop (which ends the bodies
// waiting on them), and the host goes only when no call body can ask for it any more. A body
// that will not end leaves the process as it is, host included, rather than crash it.
int leave(int code) {
  leave_application();
  if (!settle_calls()) {
    log_line("calls were still running at exit; leaving without waiting for them");
    (void)finish_quit(std::chrono::milliseconds(0));
    std::fflush(nullptr);
    std::_Exit(code);
  }
  set_host(nullptr);
  (void)finish_quit();
  if (auto binary = take_restart_target()) {
    std::string failed = exec_binary(*binary);
    log_line(fmt::format("updates: could not restart into {}: {}", binary->string(), failed));
  }
  return code;
}

// The set-up hook: a failure stops the program before any window is shown.
void run_setup() {
  if (auto done = setup_app(); !done) {
    log_line(fmt::format("the set-up hook failed: {}", done.error()));
    std::exit(1);
  }
  // What set-up wrote without waiting for the disk (a first run's default config.json) is
  // synced off the way to the first window or the printed address.
  spawn_blocking(sync_put_off_writes);
}

bool display_present() {
  auto named = [](const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
  };
  return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

// The desktop host; none when its libraries cannot be loaded or the display cannot be opened,
// so the browser host takes over.
std::optional<int> run_desktop() {
  // Window placement and global shortcuts need X11 (XWayland included); the user's own
  // GDK_BACKEND stands.
  if (const char* x = std::getenv("DISPLAY"); x && *x) setenv("GDK_BACKEND", "x11", 0);
  auto made = make_desktop_host(invoke_from_transport);
  if (!made) {
    // The log line goes to standard error too, so a user who expected windows reads why.
    log_line(made.error());
    return std::nullopt;
  }
  DesktopHost& desktop = **made;
  set_host(&desktop);
  // A quit signal that came before the host was there is taken as soon as the loop runs.
  post_main(take_pending_quit);
  if (desktop.claim_instance() == DesktopHost::Start::Second) {
    // The running copy hears the request and shows its canvas (making it again if it is
    // gone); this copy cannot see that happen, so it says only what it did.
    std::printf("Harborkit Voza is already running; it was asked to show its main window.\n");
    set_host(nullptr);
    return 0;
  }
  claim_log_file();
  register_command_bodies();
  return leave(desktop.run(run_setup));
}

}  // namespace

int run(int argc, char** argv) {
  use_huge_pages();
  remember_arguments(argc, argv);
  keep_big_blocks_mapped();
  ignore_sigpipe();
  watch_quit_signals();
  // Programs that runs leave behind outside their groups come back here and stop at quit.
  if (auto adopted = adopt_orphans(); !adopted) log_line(adopted.error());
  bool browser_asked = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg != "--browser") {
      std::fprintf(stderr, "usage: harborkit [--browser]\n");
      return 2;
    }
    browser_asked = true;
  }
  // A display gets the desktop host; without one, or when asked, the browser host serves.
  if (!browser_asked && display_present()) {
    if (auto code = run_desktop()) return *code;
  }
  // Thousands of idle connections to the server must not crowd out the application's own
  // files, and the server's connection limit is sized from this.
  raise_open_file_limit();
  BrowserHost browser(invoke_from_transport);
  set_host(&browser);
  post_main(take_pending_quit);
  auto port = browser.listen();
  if (!port) {
    log_line(port.error());
    return 1;
  }
  // A second launch is answered with the address once set-up is done: a browser host has no
  // window to bring forward, so the user gets the address (with its token) to open instead.
  auto ready = std::make_shared<std::promise<std::string>>();
  std::shared_future<std::string> address = ready->get_future().share();
  auto claim = claim_single_instance(private_runtime_dir() / "harborkit-next.sock", [address] {
    if (address.wait_for(std::chrono::seconds(15)) != std::future_status::ready) return std::string();
    return address.get();
  });
  if (claim.role == InstanceRole::Second) {
    if (claim.answer.starts_with("http://")) {
      std::printf("Harborkit Voza is already running at %s\n", claim.answer.c_str());
    } else {
      std::printf("Harborkit Voza is already running, but it did not tell its address; use the one it printed "
                  "when it started.\n");
    }
    set_host(nullptr);
    return 0;
  }
  // Only the one running instance writes (and first empties) the log file.
  claim_log_file();
  register_command_bodies();
  // The address goes out once set-up is done, so no page connects to a half-started
  // application or hears set-up's own events.
  browser.post_main([&browser, ready] {
    run_setup();
    std::printf("Harborkit Voza is running at %s\n", browser.address().c_str());
    std::fflush(stdout);
    ready->set_value(browser.address());
  });
  return leave(browser.run());
}

}  // namespace hk
