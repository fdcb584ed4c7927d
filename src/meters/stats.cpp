/*
 * Builds a small usage record and posts it, at most once a day after a success. run_stats drives
 * the cycle through its deps: wait, check the setting and the elapsed time, build the payload,
 * send it, and remember when that worked. default_stats_deps binds those steps to the
 * configuration, the clock, this machine's details and send_stats. The machine id goes into the
 * payload as a labelled hash, not as it was read.
 */
#include "meters/stats.h"

#include <unistd.h>

#include <mutex>

#include <fmt/format.h>

#include "config/config.h"
#include "core/os_release.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/time.h"
#include "http/http_client.h"
#include "http/http_failure.h"
#include "meters/crypto_calls.h"

namespace hk::meters {
namespace {

// 24 × 60 × 60 × 1000 milliseconds, the unit deps.now_ms() is compared in.
constexpr std::int64_t kDay = 86'400'000;
constexpr std::size_t kMaxMetersAnswer = 256 * 1024;

}  // namespace

// SHA-256 over label, a bar and id, so label "a" and id "b" hash the text "a|b". Another label
// gives the same machine an unrelated value.
std::string device_hash(std::string_view label, std::string_view id) {
  // Without OpenSSL there is no hash, and no record could be sent either (libcurl needs it).
  auto api = crypto_calls();
  if (!api) return std::string();
  std::string text = fmt::format("{}|{}", label, id);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  (*api)->digest(text.data(), text.size(), digest, &size, (*api)->sha256(), nullptr);
  std::string hex;
  // Two digits per byte keep leading zeros: 0x0a becomes "0a", and 32 bytes give 64 characters.
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Tries the system's file, then the id saved in folder, then makes one and saves it. A file that
// is blank after trimming counts as missing.
std::string machine_id(const std::filesystem::path& machine_id_file, const std::filesystem::path& folder) {
  if (auto text = read_file(machine_id_file)) {
    std::string id(trim(utf8_lossy(*text)));
    if (!id.empty()) return id;
  }
  log_line("stats: no hardware id, using one made for this install");
  auto file = folder / "device-id";
  if (auto text = read_file(file)) {
    std::string id(trim(utf8_lossy(*text)));
    if (!id.empty()) return id;
  }
  // Time and process id in hexadecimal: 4096 and 255 would give "1000-ff". If saving fails the
  // value is still returned, but a later run would not find it and would make another.
  std::string made = fmt::format("{:x}-{:x}", static_cast<std::uint64_t>(now_ms()), static_cast<unsigned>(getpid()));
  (void)write_file_atomic(file, made);
  return made;
}

std::string json_str_field(const Json& object, std::string_view key) {
  if (!object.is_object()) return "?";
  const Json* value = find_member(object, key);
  return value && value->is_string() ? value->get<std::string>() : "?";
}

// Success means a JSON object whose "ok" is the boolean true, and the value is then its country,
// or "unknown" without one. Otherwise the error is a clause for the caller's log line.
std::expected<std::string, std::string> send_stats(const std::string& endpoint, const StatsPayload& payload) {
  OutgoingRequest request;
  request.method = "POST";
  request.url = endpoint;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = to_compact(write_record(payload));
  request.max_body = kMaxMetersAnswer;
  HttpCaller caller;
  caller.user_agent = kStatsUserAgent;
  caller.limits = kServiceHttpLimits;
  auto answer = send_http(request, caller);
  if (!answer) return std::unexpected(http_failure_sentence("the server", answer.error(), HttpWording::Clause));
  // An unparsable body becomes null and falls through to the error, so an HTML page with status
  // 200 reads "the server answered 200: null".
  Json body = parse_json(answer->body).value_or(Json(nullptr));
  if (body.is_object()) {
    const Json* ok = find_member(body, "ok");
    if (ok && ok->is_boolean() && ok->get<bool>()) {
      const Json* country = find_member(body, "country");
      return country && country->is_string() ? country->get<std::string>() : std::string("unknown");
    }
  }
  return std::unexpected(
      fmt::format("the server answered {}: {}", answer->status, truncate_chars(to_compact(body), 200)));
}

void run_stats(ServiceLoop& loop, const StatsDeps& deps) {
  // Zero lets the first check pass as long as the clock reads at least one day in milliseconds.
  std::int64_t last = 0;
  bool sent = false;
  loop.wait_for(deps.first_wait);
  while (!loop.stopping()) {
    if (deps.enabled() && deps.now_ms() - last >= kDay) {
      const char* kind = sent ? "day" : "launch";
      StatsPayload payload = deps.payload();
      // Stays true across failed attempts, because sent changes only after a success.
      payload.launch = !sent;
      payload.dev = false;
      auto country = deps.send(payload);
      if (country) {
        Json written = write_record(payload);
        // Only the first eight characters of the device hash reach the log; substr also copes with
        // the shorter "?" or an empty hash.
        std::string summary = fmt::format("{} {} {} {} {}", json_str_field(written, "device").substr(0, 8),
                                          json_str_field(written, "platform"), json_str_field(written, "arch"),
                                          json_str_field(written, "osVersion"), json_str_field(written, "version"));
        log_line(fmt::format("stats: sent {} ({}), country {}", kind, summary, *country));
        // Moved only on success, so a failed send is tried again after deps.period instead of a
        // day later.
        last = deps.now_ms();
        sent = true;
      } else {
        log_line(fmt::format("stats: {} not sent: {}", kind, country.error()));
      }
    }
    loop.wait_for(deps.period);
  }
}

StatsDeps default_stats_deps(std::string endpoint, std::string version) {
  StatsDeps deps;
  deps.enabled = [] {
    auto state = lock_config();
    // A configuration in error counts as disabled, whatever its stats setting holds.
    return !state->error && state->config.stats.enabled;
  };
  deps.now_ms = [] { return now_ms(); };
  deps.payload = [version] {
    static std::once_flag once;
    static std::string id;
    // The id is looked up when the first payload is built and reused for the life of the process,
    // so files are not read again and a made id stays the same between sends.
    std::call_once(once, [] {
      auto folder = current_config_path().parent_path();
      // A configuration path without a parent folder would put device-id in the working directory,
      // hence the runtime directory instead.
      id = machine_id("/etc/machine-id", folder.empty() ? private_runtime_dir() : folder);
    });
    StatsPayload payload;
    payload.device = device_hash(kStatsLabel, id);
    payload.version = version;
#if defined(__x86_64__)
    payload.arch = "x86_64";
#elif defined(__aarch64__)
    payload.arch = "aarch64";
#else
    payload.arch = "unknown";
#endif
    payload.os_version = os_pretty_name();
    return payload;
  };
  deps.send = [endpoint](const StatsPayload& payload) { return send_stats(endpoint, payload); };
  return deps;
}

}  // namespace hk::meters
