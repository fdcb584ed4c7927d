#include "shell/shortcuts.h"

#include <array>
#include <atomic>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "core/commands.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/host.h"

namespace hk {
namespace {

std::atomic<bool> g_service{false};
// Why the global-shortcut service is missing, shown as each shortcut's problem; guarded by
// the registry's lock.
std::optional<std::string> g_service_problem;

constexpr std::array<ShortcutAction, 2> kOrder{ShortcutAction::Canvas, ShortcutAction::Launcher};

ShortcutAction other(ShortcutAction a) {
  return a == ShortcutAction::Canvas ? ShortcutAction::Launcher : ShortcutAction::Canvas;
}

std::string lower_action_name(ShortcutAction a) {
  return a == ShortcutAction::Canvas ? "show or hide the canvas" : "open the launcher";
}

// Settings › Shortcuts shows each problem beside the keys to pick from, so its sentences end
// by pointing below. Everywhere else (the tray tooltip, the notification) the same reason ends
// by saying where that list is.
constexpr std::string_view kFixElsewhere = "Open Harborkit Voza › Settings › Shortcuts to fix it.";
constexpr std::array<std::string_view, 4> kSettingsEndings{
    " Pick a different key below, or free it in the other app and press Try again.", " Pick a different key below.",
    " Pick a different key.", " Pick one below."};

// A Settings problem as the tray tooltip tells it: the reason, then where to fix it.
std::string problem_elsewhere(std::string_view problem) {
  for (auto ending : kSettingsEndings) {
    if (problem.ends_with(ending)) {
      problem.remove_suffix(ending.size());
      break;
    }
  }
  return fmt::format("{} {}", problem, kFixElsewhere);
}

struct Wanted {
  std::string text;
  bool on = true;
};

struct Notice {
  std::string text;
  ShortcutAction action;
  std::optional<std::string> holder;
  bool unusable = false;  // the desktop cannot grab this key at all; nobody holds it
};

// The tray item's tooltip: the name, then each shortcut that does nothing and why, so a user
// without a notification service still sees it where they look.
std::string tray_tooltip(ShortcutRegistry& registry) {
  std::string text = "Harborkit Voza";
  for (auto a : kOrder) {
    if (const auto& problem = registry[a].problem) {
      text += fmt::format("\n{}: {}", action_name(a), problem_elsewhere(*problem));
    }
  }
  return text;
}

Json presets(ShortcutAction a) {
  // The Command presets read as Super on Linux desktops.
  std::array<const char*, 3> texts = a == ShortcutAction::Canvas
                                         ? std::array<const char*, 3>{"Alt+Shift+D", "Super+Ctrl+D", "Alt+Shift+C"}
                                         : std::array<const char*, 3>{"Alt+Space", "Alt+Q", "Alt+K"};
  Json out = Json::array();
  for (const char* text : texts) {
    Json preset = Json::object();
    preset["shortcut"] = text;
    preset["label"] = shortcut_label(text);
    out.push_back(std::move(preset));
  }
  return out;
}

Json slot_json(const ShortcutSlot& slot, ShortcutAction a) {
  Json out = Json::object();
  out["shortcut"] = slot.shortcut;
  out["label"] = shortcut_label(slot.shortcut);
  out["on"] = slot.on;
  out["problem"] = slot.problem ? Json(*slot.problem) : Json(nullptr);
  // Only a Windows helper can be named as the holder; no Linux path finds one.
  out["takenBy"] = nullptr;
  out["presets"] = presets(a);
  return out;
}

}  // namespace

ShortcutGuard lock_shortcuts() {
  static Locked<ShortcutRegistry> registry;  // never held with lock_config's
  return registry.lock();
}

void set_shortcut_service(bool available, std::optional<std::string> problem) {
  g_service.store(available);
  auto registry = lock_shortcuts();
  g_service_problem = available ? std::nullopt : std::move(problem);
}

std::string action_name(ShortcutAction a) {
  return a == ShortcutAction::Canvas ? "Show or hide the canvas" : "Open the launcher";
}

void reset_shortcut_registry() {
  auto registry = lock_shortcuts();
  *registry = ShortcutRegistry{};
}

Json shortcut_status() {
  auto registry = lock_shortcuts();
  Json out = Json::object();
  for (auto a : kOrder) {
    ShortcutSlot slot = (*registry)[a];
    // Without the service no shortcut works, whatever the configuration says.
    if (g_service_problem && !slot.problem) slot.problem = g_service_problem;
    out[a == ShortcutAction::Canvas ? "canvas" : "launcher"] = slot_json(slot, a);
  }
  return out;
}

void register_shortcuts() {
  if (!g_service.load()) return;
  std::array<Wanted, 2> wanted;
  {
    auto state = lock_config();
    wanted[0] = Wanted{std::string(trim(state->config.canvas.shortcut)), true};
    wanted[1] = Wanted{std::string(trim(state->config.launcher.shortcut)), state->config.launcher.enabled};
  }
  Host& h = host();
  std::vector<Notice> notices;
  std::string tooltip;
  {
    auto registry = lock_shortcuts();
    // Phase one: every registration whose text or switch changed goes first, so that a swap
    // of the two keys in one edit never meets its own old registration.
    for (auto a : kOrder) {
      ShortcutSlot& slot = (*registry)[a];
      const Wanted& want = wanted[static_cast<std::size_t>(a)];
      if (!slot.combo || (want.text == slot.shortcut && want.on == slot.on)) continue;
      KeyCombo old = *slot.combo;
      slot.combo.reset();
      h.unregister_shortcut(canonical_accelerator(old));
    }
    // Phase two: register what is not registered yet.
    for (auto a : kOrder) {
      ShortcutSlot& slot = (*registry)[a];
      if (slot.combo) continue;
      const Wanted& want = wanted[static_cast<std::size_t>(a)];
      std::optional<std::string> old_problem = slot.problem;
      std::optional<std::string> problem;
      bool unusable = false;
      if (want.on) {
        auto combo = parse_accelerator(want.text);
        if (!combo) {
          log_line(fmt::format("shortcuts: \"{}\" is not a valid shortcut: {}", want.text, combo.error()));
          problem = fmt::format("“{}” is not a shortcut Harborkit Voza understands. Pick one below.", want.text);
        } else if ((*registry)[other(a)].combo == *combo) {
          problem = fmt::format("{} already uses {}. Pick a different key.", action_name(other(a)),
                                shortcut_label(want.text));
        } else if (auto made = h.register_shortcut(canonical_accelerator(*combo)); made) {
          slot.combo = *combo;
          log_line(fmt::format("shortcuts: {} with {}", lower_action_name(a), want.text));
        } else if (!made.error().taken) {
          // Lock keys, Print, Pause, the keypad and the media keys: the grammar reads them,
          // but no program can grab them here, so no other app is to blame.
          log_line(fmt::format("shortcuts: could not register {}: {}", want.text, made.error().text));
          unusable = true;
          problem = fmt::format("{} cannot be used for a shortcut here. Pick a different key below.",
                                shortcut_label(want.text));
        } else {
          log_line(fmt::format("shortcuts: could not register {}: {} (held by {})", want.text, made.error().text,
                               "an unknown app"));
          problem = fmt::format(
              "Another app is already using {}, so it does nothing here. Pick a different key below, or free it in "
              "the other app and press Try again.",
              shortcut_label(want.text));
        }
      }
      if (problem && problem != old_problem) notices.push_back(Notice{want.text, a, std::nullopt, unusable});
      slot.shortcut = want.text;
      slot.on = want.on;
      slot.problem = problem;
      slot.holder.reset();
    }
    tooltip = tray_tooltip(*registry);
  }
  for (const auto& notice : notices) {
    std::string why = notice.unusable ? fmt::format("{} cannot be used for a shortcut here", shortcut_label(notice.text))
                                      : fmt::format("{} is using {}", notice.holder.value_or("Another app"),
                                                    shortcut_label(notice.text));
    auto shown = h.notify("Shortcut not available",
                          fmt::format("{}: {}. {}", action_name(notice.action), why, kFixElsewhere));
    if (!shown) log_line(fmt::format("could not show a notification: {}", shown.error()));
  }
  h.set_tray_tooltip(tooltip);
  h.emit_all("shortcuts://changed", shortcut_status());
}

std::expected<Json, std::string> set_shortcut(const std::string& which, const std::string& shortcut) {
  if (which != "launcher" && which != "canvas") return std::unexpected(fmt::format("unknown shortcut \"{}\"", which));
  std::string text(trim(shortcut));
  if (!parse_accelerator(text)) {
    return std::unexpected(fmt::format("“{}” is not a shortcut Harborkit Voza understands", text));
  }
  auto edited = edit_config([&](Json& root) -> std::expected<void, std::string> {
    // A section that is not an object refuses the edit instead of answering success.
    if (auto set = set_section_key(root, which, "shortcut", text); !set) return set;
    if (which == "launcher") return set_section_key(root, which, "enabled", true);
    return {};
  });
  if (!edited) return std::unexpected(edited.error());
  ShortcutAction a = which == "canvas" ? ShortcutAction::Canvas : ShortcutAction::Launcher;
  log_line(fmt::format("shortcuts: {} set to {} by the interface", lower_action_name(a), text));
  return shortcut_status();
}

void register_shortcut_commands() {
  set_command_body("get_shortcuts", [](const Args&) -> CommandResult { return shortcut_status(); });
  set_command_body("set_shortcut", [](const Args& a) -> CommandResult {
    return set_shortcut(a.text("which"), a.text("shortcut"));
  });
  set_command_body("retry_shortcuts", [](const Args&) -> CommandResult {
    register_shortcuts();
    return shortcut_status();
  });
  set_command_body("open_powertoys_settings", [](const Args&) -> CommandResult {
    // PowerToys is a Windows program; no Linux desktop has it.
    return std::unexpected("PowerToys is not installed");
  });
}

}  // namespace hk
