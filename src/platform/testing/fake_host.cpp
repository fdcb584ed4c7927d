#include "platform/testing/fake_host.h"

namespace hk::testing {

void FakeHost::set_run_posted_inline(bool inline_posts) {
  std::lock_guard lock(mutex_);
  inline_posts_ = inline_posts;
}

void FakeHost::post_main(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (!inline_posts_) {
      posted_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

int FakeHost::run_posted() {
  std::vector<std::function<void()>> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(posted_);
  }
  for (auto& job : jobs) job();
  return static_cast<int>(jobs.size());
}

void FakeHost::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  std::lock_guard lock(mutex_);
  emitted_.push_back({label, event, payload});
  calls_.push_back("emit " + label + " " + event + " " + to_compact(payload));
}

void FakeHost::emit_all(const std::string& event, const Json& payload) { emit_to("*", event, payload); }

void FakeHost::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_code_ = code;
  calls_.push_back("exit " + std::to_string(code));
}

void FakeHost::record(const std::string& line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(line);
}

std::vector<std::string> FakeHost::calls() {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<FakeHost::Emitted> FakeHost::emitted() {
  std::lock_guard lock(mutex_);
  return emitted_;
}

void FakeHost::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  emitted_.clear();
}

std::optional<int> FakeHost::exit_code() {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

}  // namespace hk::testing
