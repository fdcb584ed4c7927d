/*
 * Runs tables of shortcut spellings through parse_accelerator and compares the parsed combinations
 * directly or through the one spelling canonical_accelerator gives them. shortcut_label is checked
 * apart, from the raw text, since it still gives something to show for text the parser refuses.
 */
#include "shell/shortcut_keys.h"

#include <gtest/gtest.h>

namespace hk {
namespace {

TEST(ShortcutKeys, TextsThatReadAsShortcuts) {
  struct Case {
    const char* text;
    const char* canonical;
  };
  // Modifiers come out in a fixed order whatever order they were typed in: CmdOrCtrl+Shift+KeyK
  // becomes Shift+Super+K. CmdOrCtrl stands for Super here, not Ctrl.
  const Case cases[] = {
      {"Alt+Space", "Alt+Space"},
      {"option + space", "Alt+Space"},
      {"ALT+SPACE", "Alt+Space"},
      {"Cmd+K", "Super+K"},
      {"Super+K", "Super+K"},
      {"CmdOrCtrl+Shift+KeyK", "Shift+Super+K"},
      {"Control+Alt+Digit5", "Ctrl+Alt+5"},
      {"F24", "F24"},
      {"Shift+`", "Shift+Backquote"},
      {"Ctrl+BracketLeft", "Ctrl+BracketLeft"},
      {"Alt+Esc", "Alt+Escape"},
      {"Alt+ArrowUp", "Alt+Up"},
      {"Alt+Numpad7", "Alt+Num7"},
      {"Alt+NumPadPlus", "Alt+NumAdd"},
      {"Alt+MediaTrackPrev", "Alt+MediaTrackPrevious"},
      {"Alt+AudioVolumeMute", "Alt+VolumeMute"},
      {"d", "D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto combo = parse_accelerator(c.text);
    ASSERT_TRUE(combo) << combo.error();
    EXPECT_EQ(canonical_accelerator(*combo), c.canonical);
  }
}

TEST(ShortcutKeys, TextsThatDoNot) {
  // Modifiers come first and exactly one key ends the text, so Alt alone, K+Alt and Alt+K+J fail.
  // F0 and F25 lie just outside the range that ends at F24.
  for (const char* text : {"Alt+", "Alt++K", "", "Meta+K", "Alt", "K+Alt", "Alt+K+J", "Alt+F25", "Alt+F0",
                           "Alt+Hyper", "Alt+KeyAB", "Alt+Plus"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_accelerator(text));
  }
}

TEST(ShortcutKeys, SameCombinationWhateverTheSpelling) {
  EXPECT_EQ(parse_accelerator("Alt+Space"), parse_accelerator(" option+SPACE "));
  EXPECT_EQ(parse_accelerator("Cmd+K"), parse_accelerator("Super+k"));
  EXPECT_NE(parse_accelerator("Alt+Shift+D"), parse_accelerator("Alt+D"));
}

TEST(ShortcutKeys, Labels) {
  struct Case {
    const char* text;
    const char* label;
  };
  // Meta is refused by the parser yet labelled Super, and pageDown keeps its case.
  const Case cases[] = {
      {"Alt+Space", "Alt+Space"},
      {"Alt+Shift+D", "Alt+Shift+D"},
      {"Cmd+Ctrl+D", "Ctrl+Super+D"},
      {"CmdOrCtrl+Shift+KeyK", "Shift+Super+K"},
      {"Alt+Digit5", "Alt+5"},
      {"Alt+backquote", "Alt+`"},
      {"Shift+Alt+Ctrl", "Ctrl+Alt+Shift"},
      {"Meta+pageDown", "Super+pageDown"},
      {"x+CommandOrCtrl", "CommandOrCtrl"},
      {"shift+alt+d", "Alt+Shift+D"},
      {"Alt+ +K", "Alt+K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shortcut_label(c.text), c.label);
  }
}

}  // namespace
}  // namespace hk
