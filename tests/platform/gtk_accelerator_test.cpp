/*
 * Checks how a shortcut typed as text, such as "Alt+Space", becomes the accelerator text GTK
 * reads, such as "<Alt>space". One call returns either that text or an error sentence, and the two
 * tables cover one outcome each.
 */
#include <gtest/gtest.h>

#include "platform/gtk/accelerator.h"

namespace hk {
namespace {

TEST(GtkAccelerator, TranslatesShortcutTexts) {
  struct Case {
    std::string text, grab;
  };
  // Modifiers come out in a fixed order, so "Alt+Shift+D" gives "<Shift><Alt>d". "Cmd" means
  // Super, yet "CmdOrCtrl" means Control. In "Ctrl++" the second plus is the key itself, so
  // cutting at every plus would lose it.
  const std::vector<Case> cases = {
      {"Alt+Space", "<Alt>space"},
      {"Alt+Shift+D", "<Shift><Alt>d"},
      {"Ctrl+Alt+K", "<Control><Alt>k"},
      {"Super+Q", "<Super>q"},
      {"Cmd+Shift+Space", "<Shift><Super>space"},
      {"CmdOrCtrl+1", "<Control>1"},
      {"Option+KeyQ", "<Alt>q"},
      {"Alt+Digit7", "<Alt>7"},
      {"Control+F12", "<Control>F12"},
      {" alt + escape ", "<Alt>Escape"},
      {"Alt+PageDown", "<Alt>Page_Down"},
      {"Ctrl+,", "<Control>comma"},
      {"Ctrl++", "<Control>plus"},
      {"Meta+Up", "<Super>Up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto grab = gtk_accelerator(c.text);
    // Stops this test before an absent result is read, and prints the reason given.
    ASSERT_TRUE(grab) << grab.error();
    EXPECT_EQ(*grab, c.grab);
  }
}

TEST(GtkAccelerator, RefusesWhatNoKeyGrabCanTake) {
  struct Case {
    std::string text, error;
  };
  // The message quotes the offending part as it was typed. In "Alt+" nothing follows the plus, so
  // "Alt" itself is taken for the key and refused.
  const std::vector<Case> cases = {
      {"", "The shortcut is empty."},
      {"Alt+Hyper+K", "\"Hyper\" is not a modifier key."},
      {"Alt+Banana", "\"Banana\" is not a key a global shortcut can use."},
      {"Alt+F25", "\"F25\" is not a key a global shortcut can use."},
      {"Alt+", "\"Alt\" is not a key a global shortcut can use."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto grab = gtk_accelerator(c.text);
    ASSERT_FALSE(grab);
    EXPECT_EQ(grab.error(), c.error);
  }
}

}  // namespace
}  // namespace hk
