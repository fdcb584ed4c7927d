/*
 * Converts between accelerator text and key combinations along two separate paths. The strict path
 * splits the text at plus signs, takes every part but the last as a modifier and looks the last up
 * as a key, which gives a KeyCombo that canonical_accelerator can write out again. The label path
 * shares only the splitting: it sorts the parts into modifiers and a key by itself, skips what is
 * empty and passes unknown names through. Nothing here keeps state between calls.
 */
#include "shell/shortcut_keys.h"

#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"

namespace hk {
namespace {

// The cast to unsigned char matters: std::toupper is undefined for negative values, which bytes of
// non-ASCII text can be where char is signed.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Cuts at each plus sign and trims the pieces, which stay views into the caller's text and must
// not outlive it. Empty pieces are kept so that the caller can judge them: "Alt++D" gives "Alt",
// "" and "D". Even an empty text gives one piece, so the result always has a last element.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    pieces.push_back(trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) return pieces;
    start = plus + 1;
  }
}

// Named keys: every accepted upper-case name and the canonical name it stands for.
constexpr std::pair<std::string_view, std::string_view> kNamedKeys[] = {
    {"`", "Backquote"}, {"BACKQUOTE", "Backquote"}, {"\\", "Backslash"}, {"BACKSLASH", "Backslash"},
    {"[", "BracketLeft"}, {"BRACKETLEFT", "BracketLeft"}, {"]", "BracketRight"}, {"BRACKETRIGHT", "BracketRight"},
    {",", "Comma"}, {"COMMA", "Comma"}, {"=", "Equal"}, {"EQUAL", "Equal"}, {"-", "Minus"}, {"MINUS", "Minus"},
    {".", "Period"}, {"PERIOD", "Period"}, {"'", "Quote"}, {"QUOTE", "Quote"}, {";", "Semicolon"},
    {"SEMICOLON", "Semicolon"}, {"/", "Slash"}, {"SLASH", "Slash"},
    {"SPACE", "Space"}, {"ENTER", "Enter"}, {"TAB", "Tab"}, {"BACKSPACE", "Backspace"}, {"DELETE", "Delete"},
    {"INSERT", "Insert"}, {"HOME", "Home"}, {"END", "End"}, {"PAGEUP", "PageUp"}, {"PAGEDOWN", "PageDown"},
    {"ESC", "Escape"}, {"ESCAPE", "Escape"}, {"CAPSLOCK", "CapsLock"}, {"NUMLOCK", "NumLock"},
    {"SCROLLLOCK", "ScrollLock"}, {"PRINTSCREEN", "PrintScreen"}, {"PAUSE", "Pause"}, {"PAUSEBREAK", "Pause"},
    {"UP", "Up"}, {"ARROWUP", "Up"}, {"DOWN", "Down"}, {"ARROWDOWN", "Down"}, {"LEFT", "Left"},
    {"ARROWLEFT", "Left"}, {"RIGHT", "Right"}, {"ARROWRIGHT", "Right"},
    {"NUMADD", "NumAdd"}, {"NUMPADADD", "NumAdd"}, {"NUMPLUS", "NumAdd"}, {"NUMPADPLUS", "NumAdd"},
    {"NUMSUBTRACT", "NumSubtract"}, {"NUMPADSUBTRACT", "NumSubtract"}, {"NUMMULTIPLY", "NumMultiply"},
    {"NUMPADMULTIPLY", "NumMultiply"}, {"NUMDIVIDE", "NumDivide"}, {"NUMPADDIVIDE", "NumDivide"},
    {"NUMDECIMAL", "NumDecimal"}, {"NUMPADDECIMAL", "NumDecimal"}, {"NUMENTER", "NumEnter"},
    {"NUMPADENTER", "NumEnter"}, {"NUMEQUAL", "NumEqual"}, {"NUMPADEQUAL", "NumEqual"},
    {"MEDIAPLAYPAUSE", "MediaPlayPause"}, {"MEDIAPLAY", "MediaPlay"}, {"MEDIAPAUSE", "MediaPause"},
    {"MEDIASTOP", "MediaStop"}, {"MEDIATRACKNEXT", "MediaTrackNext"}, {"MEDIATRACKPREV", "MediaTrackPrevious"},
    {"MEDIATRACKPREVIOUS", "MediaTrackPrevious"}, {"VOLUMEUP", "VolumeUp"}, {"AUDIOVOLUMEUP", "VolumeUp"},
    {"VOLUMEDOWN", "VolumeDown"}, {"AUDIOVOLUMEDOWN", "VolumeDown"}, {"VOLUMEMUTE", "VolumeMute"},
    {"AUDIOVOLUMEMUTE", "VolumeMute"},
    {"NUM0", "Num0"}, {"NUM1", "Num1"}, {"NUM2", "Num2"}, {"NUM3", "Num3"}, {"NUM4", "Num4"},
    {"NUM5", "Num5"}, {"NUM6", "Num6"}, {"NUM7", "Num7"}, {"NUM8", "Num8"}, {"NUM9", "Num9"},
};

// Maps an upper-case name to its one canonical spelling, so that different names for a key compare
// equal in a KeyCombo: "KEYD" and "D" both give "D", "DIGIT5" gives "5", and "NUMPAD7" gives
// "Num7", the same as "NUM7" in the table. Patterned names are handled first, the rest by a linear
// search of kNamedKeys. Modifier names and unknown names give nullopt.
std::optional<std::string> key_name(const std::string& upper) {
  auto is_letter = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (upper.size() == 1 && (is_letter(upper[0]) || is_digit(upper[0]))) return upper;
  if (upper.size() == 4 && upper.starts_with("KEY") && is_letter(upper[3])) return upper.substr(3);
  if (upper.size() == 6 && upper.starts_with("DIGIT") && is_digit(upper[5])) return upper.substr(5);
  // Two or three characters starting with F can only be a function key, as no table name has that
  // shape, so a mismatch fails at once. A lone "F" was already taken as a letter above.
  if (upper.size() >= 2 && upper.size() <= 3 && upper[0] == 'F') {
    int n = 0;
    for (std::size_t i = 1; i < upper.size(); ++i) {
      if (!is_digit(upper[i])) return std::nullopt;
      n = n * 10 + (upper[i] - '0');
    }
    // The first digit is tested apart from the range because "F05" also reads as 5, and letting it
    // through would give one key two canonical names. "F24" passes; "F25" and "F0" do not.
    if (upper[1] != '0' && n >= 1 && n <= 24) return upper;
    return std::nullopt;
  }
  if (upper.size() == 7 && upper.starts_with("NUMPAD") && is_digit(upper[6])) return "Num" + upper.substr(6);
  for (const auto& [name, canonical] : kNamedKeys) {
    if (upper == name) return std::string(canonical);
  }
  return std::nullopt;
}

// Sets the flag a modifier name stands for and returns true, which is the value of the assignment
// itself; for any other name it returns false and leaves the combo alone. A repeated modifier just
// sets its flag again, so "Ctrl+Control+D" equals "Ctrl+D".
bool apply_modifier(const std::string& upper, KeyCombo& combo) {
  if (upper == "ALT" || upper == "OPTION") return combo.alt = true;
  if (upper == "CTRL" || upper == "CONTROL") return combo.ctrl = true;
  if (upper == "SHIFT") return combo.shift = true;
  if (upper == "SUPER" || upper == "CMD" || upper == "COMMAND" || upper == "CMDORCTRL" || upper == "CMDORCONTROL" ||
      upper == "COMMANDORCTRL" || upper == "COMMANDORCONTROL") {
    return combo.super = true;
  }
  return false;
}

}  // namespace

// Empty parts are refused before anything else, which covers an empty text and a leading, trailing
// or doubled plus sign. A key without modifiers is accepted, while modifiers alone fail: in
// "Ctrl+Alt" the last part is looked up as a key and "ALT" is not one.
std::expected<KeyCombo, std::string> parse_accelerator(std::string_view text) {
  auto pieces = split_plus(text);
  for (auto piece : pieces) {
    if (piece.empty()) return std::unexpected("it has an empty part");
  }
  KeyCombo combo;
  // Stops one short of the end, since the last part is the key. Writing i + 1 on the left avoids
  // subtracting from an unsigned size.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    std::string upper = ascii_upper(pieces[i]);
    if (apply_modifier(upper, combo)) continue;
    // Only chooses the clearer message: "D+Alt" is told that "D" is a key in the wrong place,
    // while a misspelt modifier is told it is not one.
    if (key_name(upper)) return std::unexpected(fmt::format("\"{}\" is a key, and only the last part may be one", pieces[i]));
    return std::unexpected(fmt::format("\"{}\" is not a modifier", pieces[i]));
  }
  std::string last = ascii_upper(pieces.back());
  auto key = key_name(last);
  if (!key) return std::unexpected(fmt::format("it has no key (\"{}\" is not a key name)", pieces.back()));
  combo.key = *key;
  return combo;
}

// The fixed order gives equal combos equal text, however the user ordered the parts.
// on_global_shortcut feeds such text back through parse_accelerator, so every canonical key name
// must also be one that key_name accepts, in upper case.
std::string canonical_accelerator(const KeyCombo& combo) {
  std::string out;
  if (combo.ctrl) out += "Ctrl+";
  if (combo.alt) out += "Alt+";
  if (combo.shift) out += "Shift+";
  if (combo.super) out += "Super+";
  return out + combo.key;
}

// Works on any text, including one parse_accelerator refuses, because the status shows a label
// beside the problem too. Empty parts are skipped, and if several parts are keys the last one
// wins: "a+b" gives "B". "cmd+keyk" gives "Super+K".
std::string shortcut_label(std::string_view text) {
  bool ctrl = false, alt = false, shift = false, command = false;
  std::string key;
  for (auto piece : split_plus(text)) {
    if (piece.empty()) continue;
    std::string lower = ascii_lower(piece);
    if (lower == "ctrl" || lower == "control") {
      ctrl = true;
    } else if (lower == "alt" || lower == "option") {
      alt = true;
    } else if (lower == "shift") {
      shift = true;
    } else if (lower == "cmd" || lower == "meta" || lower == "super" || lower == "command" || lower == "cmdorctrl" ||
               lower == "cmdorcontrol" || lower == "commandorcontrol") {
      command = true;
    } else if (lower.size() == 4 && lower.starts_with("key")) {
      char c = lower[3];
      key = std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    } else if (lower.size() == 6 && lower.starts_with("digit")) {
      key = std::string(1, lower[5]);
    } else if (piece.size() == 1) {
      // Only a to z are raised; digits and punctuation stay as typed, so "alt+," gives "Alt+,".
      char c = piece[0];
      key = std::string(1, c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    } else if (lower == "backquote") {
      key = "`";
    } else if (lower == "space") {
      key = "Space";
    } else {
      // A name without a rule above keeps the user's own spelling, so "alt+f5" is shown as
      // "Alt+f5".
      key = std::string(piece);
    }
  }
  // Linux desktops write keys out with "+" between them; the Apple key symbols are unknown there.
  std::vector<std::string> parts;
  if (ctrl) parts.emplace_back("Ctrl");
  if (alt) parts.emplace_back("Alt");
  if (shift) parts.emplace_back("Shift");
  if (command) parts.emplace_back("Super");
  // Without a key the label is just the modifiers, and an empty text gives an empty label.
  if (!key.empty()) parts.push_back(key);
  std::string label;
  for (const auto& part : parts) label += (label.empty() ? "" : "+") + part;
  return label;
}

}  // namespace hk
