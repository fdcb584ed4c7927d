// The update commands of the real binary in browser mode, in each fake mode and without a key:
// the page hears "updates://changed" for the checks and the fake install.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/json.h"
#include "support/app_process.h"
#include "support/temp_home.h"

namespace hk {
namespace {

using namespace std::chrono_literals;
using hk::testing::AppProcess;
using hk::testing::TempHome;

Json value_of(const Json& reply) {
  EXPECT_EQ(reply.value("ok", false), true) << to_compact(reply);
  return reply.contains("value") ? reply["value"] : Json(nullptr);
}

TEST(UpdatesInTheBrowserHost, FakeModesCheckAndInstall) {
  struct Case {
    const char* mode;
    Json required, error, available_version;
  };
  const Case cases[] = {
      {"1", nullptr, nullptr, "9.9.9"},
      {"mandatory", "9.9.9", nullptr, "9.9.9"},
      {"broken", "9.9.9", "Could not reach the update server: faked by HARBORKIT_FAKE_UPDATE=broken", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TempHome home;
    home.set_env("HARBORKIT_FAKE_UPDATE", c.mode);
    AppProcess app;
    Json state = value_of(app.invoke("update_state", Json::object()));
    EXPECT_EQ(state["current"], "0.9.5");
    EXPECT_EQ(state["fake"], true);
    EXPECT_EQ(state["note"], nullptr);

    // A check from the page ends with an event that carries its outcome. The service's own
    // first check may be the one that runs; either way an ended check reaches the page.
    hk::testing::PageChannel page(app.port(), app.token(), "main");
    (void)app.invoke("check_update", Json::object());
    auto ended_event = page.next(
        [](const Json& m) {
          if (m.value("event", "") != "updates://changed") return false;
          const Json& p = m["payload"];
          return p["checked"].get<std::int64_t>() > 0 && !p["checking"].get<bool>();
        },
        30s);
    ASSERT_TRUE(ended_event);
    Json ended = (*ended_event)["payload"];
    EXPECT_EQ(ended["required"], c.required);
    EXPECT_EQ(ended["error"], c.error);
    EXPECT_EQ(ended["available"].is_null() ? Json(nullptr) : ended["available"]["version"], c.available_version);

    // The fake install: 21 progress events, then one with the note; the answer is null.
    Json answer;
    auto install = app.events(
        "main", 22, 60s, [&] { answer = app.invoke("install_update", Json::object()); }, "updates://changed");
    EXPECT_EQ(answer, (Json{{"ok", true}, {"value", nullptr}}));
    std::vector<Json> progress;
    for (const auto& e : install) {
      if (!e["payload"]["progress"].is_null()) progress.push_back(e["payload"]["progress"]);
    }
    ASSERT_EQ(progress.size(), 21u);
    EXPECT_EQ(progress.front(), (Json{{"done", 0}, {"total", 30'000'000}}));
    EXPECT_EQ(progress.back(), (Json{{"done", 30'000'000}, {"total", 30'000'000}}));
    ASSERT_FALSE(install.empty());
    EXPECT_EQ(install.back()["payload"]["note"], "Fake update: everything ran except the install and the restart");
    EXPECT_EQ(install.back()["payload"]["progress"], nullptr);
    // The application keeps running after a fake install.
    EXPECT_EQ(value_of(app.invoke("update_state", Json::object()))["note"],
              "Fake update: everything ran except the install and the restart");
  }
}

TEST(UpdatesInTheBrowserHost, ABuildWithoutAKeySaysSo) {
  TempHome home;
  home.set_env("HARBORKIT_FAKE_UPDATE", std::nullopt);
  AppProcess app;
  Json state = value_of(app.invoke("update_state", Json::object()));
  EXPECT_EQ(state["note"], "Updates aren't set up in this build yet");
  Json checked = value_of(app.invoke("check_update", Json::object()));
  EXPECT_EQ(checked["note"], "Updates aren't set up in this build yet");
  EXPECT_EQ(checked["checked"], 0);
  auto install = app.invoke("install_update", Json::object());
  EXPECT_EQ(install, (Json{{"ok", false}, {"error", "Check for updates first"}}));
}

}  // namespace
}  // namespace hk
