// fake_host.h: the recording host for unit tests.
//
// It keeps every call as one line ("show main", "emit main canvas://shown true") in order,
// runs posted work when the test says so (or at once), and keeps emitted events for
// inspection. Tests script its answers through MemoryHost's setters.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/memory_host.h"

namespace hk::testing {

class FakeHost : public MemoryHost {
 public:
  struct Emitted {
    std::string label;  // "*" for emit_all
    std::string event;
    Json payload;
  };

  /// Posted work runs at once when true (the default); otherwise it waits for run_posted().
  void set_run_posted_inline(bool inline_posts);
  void post_main(std::function<void()> fn) override;
  /// Runs work posted so far; returns how many ran.
  int run_posted();

  void emit_to(const std::string& label, const std::string& event, const Json& payload) override;
  void emit_all(const std::string& event, const Json& payload) override;
  void exit(int code) override;

  std::vector<std::string> calls();
  std::vector<Emitted> emitted();
  void clear();
  std::optional<int> exit_code();

 protected:
  void record(const std::string& line) override;

 private:
  bool inline_posts_ = true;
  std::vector<std::function<void()>> posted_;
  std::vector<std::string> calls_;
  std::vector<Emitted> emitted_;
  std::optional<int> exit_code_;
};

}  // namespace hk::testing
