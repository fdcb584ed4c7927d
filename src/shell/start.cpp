#include "shell/start.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "core/log.h"
#include "core/paths.h"
#include "core/process.h"
#include "core/runtime.h"
#include "platform/browser/browser_host.h"
#include "platform/single_instance.h"
#include "shell/app_context.h"
#include "shell/command_bodies.h"
#include "shell/dispatcher.h"
#include "shell/windows.h"

namespace hk {
namespace {

void invoke_from_transport(std::string name, Json args, std::string label, std::function<void(CommandResult)> reply) {
  // Sync commands run on the main thread; the dispatcher sends async ones on to the pool.
  post_main([name = std::move(name), args = std::move(args), label = std::move(label), reply]() mutable {
    std::string shown = name;
    if (!invoke(CommandCall{std::move(name), std::move(args), std::move(label), reply})) {
      reply(std::unexpected(unknown_command_text(shown)));
    }
  });
}

void create_windows() {
  std::string labels;
  for (const auto& spec : app_context().windows) {
    if (auto made = host().create_window(spec); !made) {
      log_line(fmt::format("could not create the window {}: {}", spec.label, made.error()));
      std::exit(1);
    }
    labels += labels.empty() ? spec.label : ", " + spec.label;
  }
  log_line(fmt::format("started {} on linux, log file {}", app_context().version, log_file_path().string()));
  log_line(fmt::format("windows at launch: {}", labels));
}

}  // namespace

int run(int argc, char** argv) {
  ignore_sigpipe();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg != "--browser") {
      std::fprintf(stderr, "usage: harborkit [--browser]\n");
      return 2;
    }
  }
  // Until the desktop host exists every start uses the browser host.
  BrowserHost browser(invoke_from_transport);
  set_host(&browser);
  auto role = claim_single_instance(private_runtime_dir() / "harborkit-next.sock",
                                    [] { post_main([] { show_main_window(); }); });
  if (role == InstanceRole::Second) {
    std::printf("Harborkit Voza is already running; its main window was brought forward.\n");
    return 0;
  }
  register_command_bodies();
  auto port = browser.listen();
  if (!port) {
    log_line(port.error());
    return 1;
  }
  browser.post_main(create_windows);
  std::printf("Harborkit Voza is running at %s\n", browser.address().c_str());
  std::fflush(stdout);
  int code = browser.run();
  set_host(nullptr);
  return code;
}

}  // namespace hk
