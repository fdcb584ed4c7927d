/*
 * Makes one POST per call and turns the outcome into a record that the command serialises. Three
 * outcomes stay apart: no endpoint gives JSON null, a failed request gives status 0 with a null
 * body, and an answer gives its own status with whatever JSON it carried.
 */
#include "meters/public_numbers.h"

#include "core/commands.h"
#include "core/log.h"
#include "http/http_client.h"
#include "http/http_failure.h"

namespace hk::meters {

std::optional<PublicNumbers> ask_public_numbers(const PublicStatsSettings& settings) {
  if (settings.endpoint.empty()) return std::nullopt;
  OutgoingRequest request;
  request.method = "POST";
  request.url = settings.endpoint;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = R"({"p_zuzo_only":false})";
  // A header line cannot carry a line break; a key with one is not sent at all.
  if (settings.key.find_first_of("\r\n") == std::string::npos) request.headers.emplace_back("apikey", settings.key);
  request.max_body = 64 * 1024;
  HttpCaller caller;
  caller.limits = kServiceHttpLimits;
  Json out = Json::object();
  auto answer = send_http(request, caller);
  if (!answer) {
    log_line("public numbers: " + answer.error().text);
    return PublicNumbers{0, nullptr};
  }
  // The status is kept even when the body does not parse, so a garbled answer still differs from a
  // failed request.
  auto body = parse_json(answer->body);
  return PublicNumbers{answer->status, body ? std::move(*body) : Json(nullptr)};
}

void register_public_numbers_command() {
  set_command_body("public_numbers", [](const Args&) -> CommandResult {
    auto answer = ask_public_numbers(meter_addresses().public_stats);
    return answer ? write_record(*answer) : Json(nullptr);
  });
}

}  // namespace hk::meters
