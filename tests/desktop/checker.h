// checker.h: what the display checks share: "ok - …" / "not ok - …" lines, waits on
// conditions, scripts evaluated in a window's page, and outside programs.
#pragma once

#include <chrono>
#include <cstdio>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "platform/desktop_host.h"
#include "platform/host.h"

namespace hk {

using namespace std::chrono_literals;

// Prints one line for each check and counts the failures; a failed check does not end the run, so
// the caller reads failures() at the end.
class Checker {
 public:
  explicit Checker(std::string artifacts) : artifacts_(std::move(artifacts)) {}

  int failures() const { return failures_; }

  void check(bool ok, const std::string& what, const std::string& why = {}) {
    if (ok) {
      std::printf("ok - %s\n", what.c_str());
    } else {
      ++failures_;
      std::printf("not ok - %s: %s\n", what.c_str(), why.empty() ? "failed" : why.c_str());
    }
    std::fflush(stdout);
  }

  // A loaded machine can hold the main loop for seconds (pages load, commands run there), so
  // the waits are generous; nothing here measures time.
  bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit = 30s,
                std::chrono::milliseconds step = 100ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (ready()) return true;
      std::this_thread::sleep_for(step);
    }
    // One last look, for a condition that came true during the final sleep; with a limit of zero
    // it is the only look.
    return ready();
  }

  std::expected<Json, std::string> eval(DesktopHost& gtk, const std::string& label, const std::string& script) {
    // Shared with the callback, so an answer that comes after the 10 s wait was given up still has
    // a live promise to set.
    auto promise = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
    auto future = promise->get_future();
    gtk.evaluate_script(label, script, [promise](std::expected<std::string, std::string> r) { promise->set_value(r); });
    if (future.wait_for(10s) != std::future_status::ready) return std::unexpected("the page did not answer in 10 s");
    auto text = future.get();
    if (!text) return std::unexpected(text.error());
    auto json = parse_json(*text);
    if (!json) return std::unexpected("the page answered with no JSON: " + *text);
    return *json;
  }

  Json probe(DesktopHost& gtk, const std::string& label) {
    // An unset probe becomes null in the page, which parses as JSON. A failed eval gives a null
    // Json too, so callers cannot tell the two apart.
    return eval(gtk, label, "window.__hkProbe || null").value_or(Json());
  }

  ProcessResult run(std::vector<std::string> argv) {
    ProcessOptions options;
    options.argv = std::move(argv);
    auto result = run_process(options);
    // A program that could not be run is reported like one that exited with 127, the shell's code
    // for a command not found, with the reason in err.
    if (!result) return ProcessResult{.out = "", .err = result.error().text, .code = 127};
    return *result;
  }

  const std::string& artifacts() const { return artifacts_; }

 private:
  std::string artifacts_;
  int failures_ = 0;
};

// An error from the host counts as not visible.
inline bool visible(Host& h, const std::string& label) { return h.is_visible(label).value_or(false); }

}  // namespace hk
