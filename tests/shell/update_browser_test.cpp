// The update commands of the real binary in browser mode, in each fake mode and without a key:
// the page hears "updates://changed" for the checks and the fake install.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>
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

    // The fake install: 21 progress events, then one with the note; the answer is null. The
    // service's own first check may end while the install runs and send the state again, so
    // the events are read until the note, and a progress sent twice counts once.
    Json answer = app.invoke("install_update", Json::object());
    EXPECT_EQ(answer, (Json{{"ok", true}, {"value", nullptr}}));
    const Json note = "Fake update: everything ran except the install and the restart";
    std::vector<Json> progress;
    std::optional<Json> last;
    while (!last) {
      auto event = page.next([](const Json& m) { return m.value("event", "") == "updates://changed"; }, 60s);
      ASSERT_TRUE(event) << "no install event after " << progress.size() << " progress events";
      const Json& p = (*event)["payload"];
      if (!p["progress"].is_null() && (progress.empty() || progress.back() != p["progress"])) {
        progress.push_back(p["progress"]);
      }
      if (p["note"] == note) last = p;
    }
    ASSERT_EQ(progress.size(), 21u);
    EXPECT_EQ(progress.front(), (Json{{"done", 0}, {"total", 30'000'000}}));
    EXPECT_EQ(progress.back(), (Json{{"done", 30'000'000}, {"total", 30'000'000}}));
    EXPECT_EQ((*last)["progress"], nullptr);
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
