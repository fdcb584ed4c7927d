// tracker_emulator_server: the tracker emulator as a program, for the interface's end-to-end
// tests, which run in node and cannot link it. It serves the default Jira site and Azure
// DevOps organization, prints "address 127.0.0.1:<port>", then reads one JSON command per
// line on standard input and answers one line each:
//   {"cmd": "on", "method", "target", "status", "body", "body_has"?}   -> ok
//   {"cmd": "requests", "prefix"}  -> a JSON array of {method, target, body}
// It ends when standard input closes.
#include <iostream>
#include <string>

#include "core/json.h"
#include "support/tracker_emulator.h"

int main() {
  hk::testing::TrackerEmulator emu;
  emu.with_defaults();
  std::cout << "address " << emu.address() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    hk::Json command = hk::Json::parse(line, nullptr, false);
    if (!command.is_object()) {
      std::cout << "error: not a JSON object" << std::endl;
      continue;
    }
    const std::string cmd = command.value("cmd", "");
    if (cmd == "on") {
      hk::testing::EmulatedAnswer answer{command.value("status", 200), command.value("body", "")};
      answer.body_has = command.value("body_has", "");
      emu.on(command.value("method", "GET"), command.value("target", "/"), std::move(answer));
      std::cout << "ok" << std::endl;
    } else if (cmd == "requests") {
      hk::Json list = hk::Json::array();
      for (const auto& r : emu.requests_to(command.value("prefix", ""))) {
        list.push_back({{"method", r.method}, {"target", r.target}, {"body", r.body}});
      }
      std::cout << list.dump() << std::endl;
    } else {
      std::cout << "error: unknown command" << std::endl;
    }
  }
  return 0;
}
