#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gtk/menu_pacing.h"

namespace hk {
namespace {

// The pinger's menu as it reads after a ping.
std::vector<MenuEntry> pinger_menu(const std::string& latency) {
  return {MenuEntry::item("latency", "Latency: " + latency, false), MenuEntry::item("target", "Target: example.com", false),
          MenuEntry::separator(), MenuEntry::item("refresh", "Refresh now"), MenuEntry::separator(),
          MenuEntry::item("hide", "Hide pinger")};
}

TEST(MenuChange, TellsTextFromLayout) {
  const auto base = pinger_menu("13 ms");
  auto disabled = base;
  disabled[3].enabled = false;
  auto renamed_id = base;
  renamed_id[0].id = "other";
  auto checked = base;
  checked[5].kind = MenuEntry::Kind::Check;
  auto shorter = base;
  shorter.pop_back();
  auto sub_text = base;
  sub_text[3].children = {MenuEntry::item("a", "A")};
  auto sub_text2 = sub_text;
  sub_text2[3].children[0].text = "B";
  struct Case {
    std::string name;
    std::vector<MenuEntry> before, after;
    MenuChange expected;
  };
  const std::vector<Case> cases = {
      {"equal menus", base, pinger_menu("13 ms"), MenuChange::None},
      {"a new latency", base, pinger_menu("14 ms"), MenuChange::Text},
      {"offline", base, pinger_menu("Offline"), MenuChange::Text},
      {"an entry disabled", base, disabled, MenuChange::Layout},
      {"an entry's id", base, renamed_id, MenuChange::Layout},
      {"an entry's kind", base, checked, MenuChange::Layout},
      {"one entry fewer", base, shorter, MenuChange::Layout},
      {"a submenu added", base, sub_text, MenuChange::Layout},
      {"a submenu's text", sub_text, sub_text2, MenuChange::Text},
      {"both empty", {}, {}, MenuChange::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(menu_change(c.before, c.after), c.expected);
  }
}

// A fake pinger feed: one ping a second for a minute, each with a new latency, through the
// same steps the item takes (compare with the served menu, then ask the pacer).
TEST(MenuSignalPacer, SendsAChangingLatencyAtMostEveryTenSeconds) {
  MenuSignalPacer pacer;
  std::vector<MenuEntry> served = pinger_menu("Pinging\u2026");
  int signals = 0;
  std::int64_t last_signal = -kMenuTextPause;
  for (int second = 0; second < 60; ++second) {
    const std::int64_t now = second * 1000;
    // The held change's timer, when it has come due.
    if (auto due = pacer.due(); due && *due <= now && pacer.tick(now)) {
      EXPECT_GE(now - last_signal, kMenuTextPause);
      last_signal = now, ++signals;
    }
    auto next = pinger_menu(std::to_string(10 + second % 7) + " ms");
    MenuChange change = menu_change(served, next);
    served = next;
    if (pacer.changed(change, now)) {
      EXPECT_GE(now - last_signal, kMenuTextPause);
      last_signal = now, ++signals;
    }
  }
  EXPECT_EQ(signals, 6);  // 0 s, 10 s, ... 50 s, where every ping would have sent one
}

TEST(MenuSignalPacer, EqualMenusSendNothing) {
  MenuSignalPacer pacer;
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(pacer.changed(MenuChange::None, i * 1000));
  EXPECT_FALSE(pacer.due());
  EXPECT_FALSE(pacer.about_to_show(100'000));
}

TEST(MenuSignalPacer, AHeldTextGoesWhenTheMenuIsAboutToShow) {
  MenuSignalPacer pacer;
  EXPECT_TRUE(pacer.changed(MenuChange::Text, 0));  // the first change goes at once
  EXPECT_FALSE(pacer.changed(MenuChange::Text, 1000));
  EXPECT_EQ(pacer.due(), kMenuTextPause);
  EXPECT_TRUE(pacer.about_to_show(2000));
  EXPECT_FALSE(pacer.due());
  EXPECT_FALSE(pacer.about_to_show(2500));  // nothing held: the host's copy is current
  EXPECT_FALSE(pacer.tick(kMenuTextPause));
  // The pause counts from the last signal, the one sent for the opening menu.
  EXPECT_FALSE(pacer.changed(MenuChange::Text, 3000));
  EXPECT_EQ(pacer.due(), 2000 + kMenuTextPause);
  EXPECT_FALSE(pacer.tick(2000 + kMenuTextPause - 1));
  EXPECT_TRUE(pacer.tick(2000 + kMenuTextPause));
}

TEST(MenuSignalPacer, ALayoutChangeGoesAtOnceAndTakesTheHeldText) {
  MenuSignalPacer pacer;
  EXPECT_TRUE(pacer.changed(MenuChange::Text, 0));
  EXPECT_FALSE(pacer.changed(MenuChange::Text, 500));
  EXPECT_TRUE(pacer.changed(MenuChange::Layout, 600));
  EXPECT_FALSE(pacer.due());
  EXPECT_TRUE(pacer.changed(MenuChange::Layout, 700));
  EXPECT_FALSE(pacer.about_to_show(800));
}

}  // namespace
}  // namespace hk
