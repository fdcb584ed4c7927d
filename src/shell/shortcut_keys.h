// shortcut_keys.h: reading accelerator texts ("Alt+Space") and showing them as labels.
//
// An accelerator is modifiers joined by "+" and ending in one key name, compared without
// regard to case and spaces: "Alt+Space", "option + space" and "ALT+SPACE" are one
// combination, and so are "Cmd+K" and "Super+K" (the Command names all mean the Super key).
// The host registers a combination by its canonical text: the modifiers present, in the
// order Ctrl, Alt, Shift, Super, then the key's canonical name, joined by "+" ("Ctrl+Alt+D",
// "Alt+Space", "Super+F5", "Alt+Backquote"). Labels are built separately and never fail.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace hk {

struct KeyCombo {
  bool ctrl = false, alt = false, shift = false, super = false;
  std::string key;  // canonical key name: "D", "5", "F1", "Space", "Backquote", "Up", "Num0"…
  bool operator==(const KeyCombo&) const = default;
};

/// Reads an accelerator text; fails with a short description of the fault (for the log).
[[nodiscard]] std::expected<KeyCombo, std::string> parse_accelerator(std::string_view text);
/// The canonical text the host registers and reports back.
std::string canonical_accelerator(const KeyCombo& combo);
/// The label shown for an accelerator text: "Ctrl", "Alt", "Shift" and "Super" for the
/// modifiers present, in that order, then the key, joined by "+" ("Shift+alt+d" gives
/// "Alt+Shift+D").
std::string shortcut_label(std::string_view text);

}  // namespace hk
