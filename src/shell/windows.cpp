#include "shell/windows.h"

#include <atomic>
#include <mutex>

#include <fmt/format.h>

#include "core/log.h"
#include "shell/app_context.h"

namespace hk {
namespace {

using Clock = std::chrono::steady_clock;

// The visibility of "main" last reported to its page; exchanged atomically so two threads
// reporting at once send each change once.
std::atomic<bool> g_main_reported{false};
// Set the first time show_main_window finds "main": the canvas opens maximised once per run.
std::atomic<bool> g_maximized_once{false};

// Guards the popover's hide time and the clock; taken only for a read or a write.
std::mutex g_popover_mutex;
std::optional<Clock::time_point> g_popover_hidden_at;
SteadyNow g_now = [] { return Clock::now(); };

Clock::time_point now() {
  std::lock_guard lock(g_popover_mutex);
  return g_now();
}

// Window state lines are few and tell what happened to a window; a repeat guard would hide
// exactly the sequence that explains a panel that did not open, so each one is written.
void log_window(const std::string& label, std::string_view what) {
  log_line(fmt::format("window: {} {}", label, what));
}

std::string_view event_name(WindowEvent event) {
  switch (event) {
    case WindowEvent::Focused:
      return "focused";
    case WindowEvent::Blurred:
      return "lost focus";
    case WindowEvent::CloseRequested:
      return "close requested";
    case WindowEvent::Shown:
      return "shown";
    case WindowEvent::Hidden:
      return "hidden";
    case WindowEvent::Destroyed:
      return "destroyed";
    case WindowEvent::Moved:
    case WindowEvent::Resized:
      break;
  }
  return {};
}

}  // namespace

void set_window_clock(SteadyNow clock) {
  std::lock_guard lock(g_popover_mutex);
  g_now = std::move(clock);
}

void reset_window_state() {
  g_main_reported.store(false);
  g_maximized_once.store(false);
  std::lock_guard lock(g_popover_mutex);
  g_popover_hidden_at.reset();
  g_now = [] { return Clock::now(); };
}

bool main_window_visible() {
  Host& h = host();
  auto visible = h.is_visible("main");
  if (!visible.value_or(false)) return false;
  return !h.is_minimized("main").value_or(false);
}

void report_main_shown() {
  // The windows close after the host is taken away at exit; nobody is left to tell then.
  if (!has_host()) return;
  bool visible = main_window_visible();
  if (g_main_reported.exchange(visible) == visible) return;
  log_window("main", visible ? "on screen" : "off screen");
  host().emit_to("main", "canvas://shown", Json(visible));
}

void set_main_reported(bool visible) { g_main_reported.store(visible); }

// The canvas again from the application's window list, when something took it away.
bool remake_main_window(Host& h) {
  for (const auto& definition : app_context().windows) {
    if (definition.label != "main") continue;
    if (auto made = h.create_window(definition); !made) {
      log_line(fmt::format("window: main is gone and could not be made again: {}", made.error()));
      return false;
    }
    log_line("window: main was gone; made it again");
    return true;
  }
  log_line("window: main is gone and the application has no main window to make again");
  return false;
}

void show_main_window() {
  hide_popover();
  Host& h = host();
  if (!h.has_window("main")) remake_main_window(h);
  if (auto policy = h.set_activation_policy(ActivationPolicy::Regular); !policy) {
    log_line(fmt::format("could not put the canvas in the task bar: {}", policy.error()));
  }
  if (h.has_window("main")) {
    if (!g_maximized_once.exchange(true)) h.maximize_window("main");
    h.unminimize_window("main");
    h.show_window("main");
    h.focus_window("main");
  }
  report_main_shown();
}

void hide_main_window() {
  Host& h = host();
  if (h.has_window("main")) h.hide_window("main");
  report_main_shown();
  if (auto policy = h.set_activation_policy(ActivationPolicy::Accessory); !policy) {
    log_line(fmt::format("could not take the canvas out of the task bar: {}", policy.error()));
  }
}

void hide_popover() {
  Host& h = host();
  if (!h.is_visible("popover").value_or(false)) return;
  h.hide_window("popover");
  // The time is noted even when the hide failed, so a click that took the focus away is
  // never taken for a click that should open the popover again.
  auto at = now();
  std::lock_guard lock(g_popover_mutex);
  g_popover_hidden_at = at;
}

bool popover_hidden_recently() {
  auto current = now();
  std::lock_guard lock(g_popover_mutex);
  if (!g_popover_hidden_at) return false;
  auto since = current - *g_popover_hidden_at;
  return since >= Clock::duration::zero() && since < std::chrono::milliseconds(350);
}

void hide_launcher() {
  Host& h = host();
  if (h.is_visible("launcher").value_or(false)) h.hide_window("launcher");
}

void round_window(const std::string& label, double radius) { host().round_corners(label, radius); }

void on_window_event(const std::string& label, WindowEvent event) {
  if (auto name = event_name(event); !name.empty()) log_window(label, name);
  switch (event) {
    case WindowEvent::Destroyed:
      if (label == "claude-login" && !(host().has_window("main") && host().is_visible("main").value_or(false))) {
        (void)host().set_activation_policy(ActivationPolicy::Accessory);
      }
      return;
    case WindowEvent::CloseRequested:
      // The host keeps "main" alive on a close request; here it only hides.
      if (label == "main") hide_main_window();
      return;
    case WindowEvent::Focused:
      if (label == "main") report_main_shown();
      return;
    case WindowEvent::Blurred:
      if (label == "popover") hide_popover();
      if (label == "launcher") hide_launcher();
      if (label == "main") report_main_shown();
      return;
    case WindowEvent::Resized:
    case WindowEvent::Shown:
    case WindowEvent::Hidden:
      if (label == "main") report_main_shown();
      return;
    default:
      return;
  }
}

}  // namespace hk
