#include "platform/host.h"

#include <atomic>
#include <cstdlib>

#include "core/runtime.h"
#include "platform/desktop_host.h"

namespace hk {
namespace {
std::atomic<Host*> installed{nullptr};
}

void set_host(Host* h) {
  installed.store(h);
  if (h) {
    set_main_poster([h](std::function<void()> fn) { h->post_main(std::move(fn)); });
  } else {
    set_main_poster(nullptr);
  }
}

Host& host() {
  Host* h = installed.load();
  if (!h) std::abort();
  return *h;
}

bool has_host() { return installed.load() != nullptr; }

// Defined here so the desktop host's type lives in the binary, where the module finds it.
DesktopHost::~DesktopHost() = default;

bool post_to_host(std::function<void()> fn) {
  // The host object itself lives until the quit has joined every service; only its
  // installation goes away earlier.
  Host* h = installed.load();
  if (!h) return false;
  h->post_main(std::move(fn));
  return true;
}

void Host::emit_json_to(const std::string& label, const std::string& event, const std::string& payload_json) {
  auto payload = parse_json(payload_json);
  if (!payload) std::abort();  // the caller promised one valid JSON value
  emit_to(label, event, *payload);
}

}  // namespace hk
