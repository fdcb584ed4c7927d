/*
 * Turns a written shortcut into a GTK accelerator, or into an error sentence that quotes the part
 * at fault. The text is split at its plus signs; every part but the last must be a modifier word
 * and sets a flag, and the last is translated by key_name. The flags are then written out in a
 * fixed order ahead of the key, so "shift+ctrl+k" and "Ctrl+Shift+K" both give
 * "<Control><Shift>k". Nothing is kept between calls.
 */
#include "platform/gtk/accelerator.h"

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/text.h"

namespace hk {
namespace {

// Key words as shortcut texts write them, and the X keysym names they stand for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 40> kKeys{{
    {"space", "space"},
    {"enter", "Return"},
    {"return", "Return"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"comma", "comma"},
    {"period", "period"},
    {"slash", "slash"},
    {"backslash", "backslash"},
    {"minus", "minus"},
    {"equal", "equal"},
    {"plus", "plus"},
    {"semicolon", "semicolon"},
    {"quote", "apostrophe"},
    {"backquote", "grave"},
    {"bracketleft", "bracketleft"},
    {"bracketright", "bracketright"},
    {",", "comma"},
    {".", "period"},
    {"/", "slash"},
    {"-", "minus"},
    {"=", "equal"},
    {";", "semicolon"},
    {"`", "grave"},
}};

// Tries the word table first, then the patterns for letters, digits and function keys. The key is
// lowered beforehand, so table words must be written in lower case or they can never match.
std::optional<std::string> key_name(std::string_view key) {
  std::string low = ascii_lower(key);
  for (const auto& [word, sym] : kKeys) {
    if (low == word) return std::string(sym);
  }
  // Takes the long forms "KeyK" and "Digit5" down to "k" and "5".
  if (low.size() == 4 && low.starts_with("key") && low[3] >= 'a' && low[3] <= 'z') return low.substr(3);
  if (low.size() == 6 && low.starts_with("digit") && low[5] >= '0' && low[5] <= '9') return low.substr(5);
  // A lone "f" is returned here as the letter, before the function key test, which needs at least
  // one more character.
  if (low.size() == 1 && ((low[0] >= 'a' && low[0] <= 'z') || (low[0] >= '0' && low[0] <= '9'))) return low;
  if (low.size() >= 2 && low.size() <= 3 && low[0] == 'f') {
    int n = 0;
    for (char c : low.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + (c - '0');
    }
    // Function keys run from F1 to F24, so "f0" and "f25" are refused. With at most two digits
    // read, n cannot exceed 99.
    if (n < 1 || n > 24) return std::nullopt;
    low[0] = 'F';  // "f12" -> "F12"
    return low;
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, std::string> gtk_accelerator(std::string_view shortcut) {
  std::string text(trim(shortcut));
  if (text.empty()) return std::unexpected("The shortcut is empty.");
  // "+" itself may be the key: "Ctrl++" ends with the key "+".
  std::vector<std::string> parts;
  std::string_view rest = text;
  while (!rest.empty()) {
    // The search starts at index 1 so that a plus in first place is kept as text. "Ctrl++" is cut
    // at index 4 into "Ctrl" and a rest of "+", where no further plus is found and the rest
    // becomes the key.
    auto plus = rest.find('+', 1);
    if (plus == std::string_view::npos) {
      parts.emplace_back(rest);
      break;
    }
    parts.emplace_back(rest.substr(0, plus));
    rest.remove_prefix(plus + 1);
  }
  bool control = false, alt = false, shift = false, super = false;
  // Stops before the last part, which is the key. A shortcut of one part, such as "F5", skips the
  // loop and needs no modifier. Naming a modifier twice only sets its flag again.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string word = ascii_lower(trim(parts[i]));
    if (word == "ctrl" || word == "control" || word == "cmdorctrl" || word == "cmdorcontrol" ||
        word == "commandorcontrol" || word == "commandorctrl") {
      control = true;
    } else if (word == "alt" || word == "option") {
      alt = true;
    } else if (word == "shift") {
      shift = true;
    } else if (word == "super" || word == "cmd" || word == "command" || word == "meta") {
      super = true;
    } else {
      return std::unexpected("\"" + std::string(trim(parts[i])) + "\" is not a modifier key.");
    }
  }
  // There is at least one part here, because empty text was turned away at the top.
  std::string key_text(trim(parts.back()));
  // The table knows the word "plus" but not the sign, so the sign is translated here.
  auto key = key_text == "+" ? std::optional<std::string>("plus") : key_name(key_text);
  if (!key) return std::unexpected("\"" + key_text + "\" is not a key a global shortcut can use.");
  std::string out;
  if (control) out += "<Control>";
  if (shift) out += "<Shift>";
  if (alt) out += "<Alt>";
  if (super) out += "<Super>";
  return out + *key;
}

}  // namespace hk
