// A stand-in for the application in the restart test: it checks the manifest at argv[1] with
// the key argv[2], trusting the loopback server's certificate argv[3], installs what it offers
// over its own binary and restarts into it the way the application does after its exit steps.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/time.h"
#include "meters/update_check.h"
#include "shell/exit.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  hk::remember_arguments(1, argv);
  hk::meters::lock_update_state()->current = "1.0.0";
  hk::meters::UpdateDeps deps;
  deps.endpoints = {argv[1]};
  deps.public_key = argv[2];
  deps.http.ca_file = argv[3];
  deps.executable = std::filesystem::read_symlink("/proc/self/exe");
  deps.now_ms = [] { return hk::now_ms(); };
  deps.emit = nullptr;
  deps.restart = [](const std::filesystem::path& binary) {
    std::string failed = hk::exec_binary(binary);
    std::fprintf(stderr, "exec failed: %s\n", failed.c_str());
  };
  std::printf("old %d\n", static_cast<int>(::getpid()));
  std::fflush(stdout);
  auto state = hk::meters::check_for_update(deps);
  if (!state.available) {
    std::fprintf(stderr, "no offer: %s\n", state.error.value_or("").c_str());
    return 3;
  }
  auto installed = hk::meters::install_update(deps);
  std::fprintf(stderr, "install answered: %s\n", installed ? "null" : installed.error().c_str());
  return 4;
}
