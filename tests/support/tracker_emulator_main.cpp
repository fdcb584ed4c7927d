// tracker_emulator_main.cpp: the tracker emulator as a program of its own, for the browser
// tests, which run in Node and cannot hold the C++ object.
//
// It serves the default Jira site and Azure DevOps organization (with_defaults) and prints
// "tracker emulator at 127.0.0.1:<port> control 127.0.0.1:<port>" on one line. The control
// address scripts it: POST /on with {"method", "target", "status", "body"} sets an answer,
// GET /requests lists what the trackers sent ({method, target, body}), POST /clear forgets
// them, POST /quit ends the program. Both listen on loopback only.
#include <httplib.h>

#include <cstdio>

#include "core/json.h"
#include "support/tracker_emulator.h"

int main() {
  hk::testing::TrackerEmulator emu;
  emu.with_defaults();
  httplib::Server control;
  control.Post("/on", [&](const httplib::Request& req, httplib::Response& res) {
    auto parsed = hk::parse_json(req.body);
    if (!parsed || !parsed->is_object()) {
      res.status = 400;
      return;
    }
    const hk::Json& j = *parsed;
    emu.on(j.value("method", "GET"), j.value("target", ""),
           {j.value("status", 200), j.contains("body") && !j["body"].is_string() ? hk::to_compact(j["body"]) : j.value("body", "")});
    res.set_content("{}", "application/json");
  });
  control.Get("/requests", [&](const httplib::Request&, httplib::Response& res) {
    hk::Json out = hk::Json::array();
    for (const auto& r : emu.requests()) out.push_back({{"method", r.method}, {"target", r.target}, {"body", r.body}});
    res.set_content(hk::to_compact(out), "application/json");
  });
  control.Post("/clear", [&](const httplib::Request&, httplib::Response& res) {
    emu.clear_requests();
    res.set_content("{}", "application/json");
  });
  control.Post("/quit", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("{}", "application/json");
    control.stop();
  });
  const int port = control.bind_to_any_port("127.0.0.1");
  std::printf("tracker emulator at %s control 127.0.0.1:%d\n", emu.address().c_str(), port);
  std::fflush(stdout);
  control.listen_after_bind();
  return 0;
}
