#include "meters/update_check.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <charconv>
#include <memory>

#include <fmt/format.h>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"
#include "meters/update_download.h"

namespace hk {
namespace {

constexpr std::string_view kFakeNotes =
    "### Fake update\n- Shown because HARBORKIT_FAKE_UPDATE is set\n- Install shows the download, then skips the restart";
constexpr std::string_view kFakeBroken = "Could not reach the update server: faked by HARBORKIT_FAKE_UPDATE=broken";
constexpr std::string_view kFakeNote = "Fake update: everything ran except the install and the restart";
constexpr std::uint64_t kPublishEvery = 262'144;
constexpr std::size_t kMaxManifest = 1024 * 1024;

std::uint64_t piece_value(std::string_view piece) {
  if (piece.empty()) return 0;
  std::uint64_t value = 0;
  auto [end, err] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (err != std::errc() || end != piece.data() + piece.size()) return 0;
  return value;
}

// Sets a field under the lock, then emits the copy once the lock is released.
template <typename Change>
UpdateState change_state(const UpdateDeps& deps, Change change) {
  UpdateState copy;
  {
    auto state = lock_update_state();
    change(state);
    copy = *state;
  }
  if (deps.emit) deps.emit(copy);
  return copy;
}

std::string text_or_empty(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The manifest, fetched fresh: a query of the time keeps caches from answering an old one.
struct ManifestFailure {
  std::string text;
  bool reached = false;  // the server answered, but not with a readable manifest
};

std::expected<Json, ManifestFailure> fetch_manifest(const UpdateDeps& deps) {
  if (deps.endpoints.empty() || deps.endpoints.front().empty()) {
    return std::unexpected(ManifestFailure{"This build has no update address", true});
  }
  std::string url = fmt::format("{}?t={}", deps.endpoints.front(), deps.now_ms());
  OutgoingRequest request;
  request.url = url;
  request.max_body = kMaxManifest;
  HttpCaller caller;
  caller.limits = {std::chrono::seconds(20), std::chrono::seconds(10)};
  auto answer = send_http(request, caller);
  if (!answer) return std::unexpected(ManifestFailure{answer.error().text, false});
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(ManifestFailure{fmt::format("latest.json answered {}", answer->status), false});
  }
  auto json = parse_json(answer->body);
  if (!json) return std::unexpected(ManifestFailure{json.error(), true});
  return std::move(*json);
}

struct Offer {
  UpdateInfo info;
  PendingUpdate pending;
};

// What the manifest says about this computer: none when up to date, an offer, or a failure.
std::expected<std::optional<Offer>, std::string> read_offer(const UpdateDeps& deps, const std::string& current) {
  auto manifest = fetch_manifest(deps);
  if (!manifest) {
    if (deps.endpoints.empty() || deps.endpoints.front().empty()) return std::unexpected(manifest.error().text);
    if (manifest.error().reached) {
      return std::unexpected(fmt::format("The update server's manifest could not be read: {}", manifest.error().text));
    }
    return std::unexpected(fmt::format("Could not reach the update server: {}", manifest.error().text));
  }
  if (!manifest->is_object() || !(*manifest)["version"].is_string()) {
    return std::unexpected(std::string("The update server's manifest could not be read"));
  }
  std::string version = std::string(trim((*manifest)["version"].get<std::string>()));
  if (!(parse_version(current) < parse_version(version))) return std::optional<Offer>();
  const Json* entry = nullptr;
  if (auto platforms = manifest->find("platforms"); platforms != manifest->end() && platforms->is_object()) {
    if (auto it = platforms->find(std::string(kLinuxPlatformKey)); it != platforms->end()) entry = &*it;
  }
  if (!entry) return std::unexpected(std::string("The latest update has no build for this computer yet"));
  if (!entry->is_object() || text_or_empty(*entry, "url").empty() || text_or_empty(*entry, "signature").empty()) {
    return std::unexpected(std::string("The update server's manifest has no address or signature for this computer"));
  }
  Offer offer;
  offer.info.version = version;
  offer.info.notes = text_or_empty(*manifest, "notes");
  if (auto date = manifest->find("pub_date"); date != manifest->end() && date->is_string()) {
    offer.info.date = date->get<std::string>();
  }
  offer.pending = PendingUpdate{version, text_or_empty(*entry, "url"), text_or_empty(*entry, "signature")};
  return std::optional<Offer>(std::move(offer));
}

std::expected<std::string, std::string> decode_base64(std::string_view text, std::size_t want) {
  std::string_view trimmed = trim(text);
  if (trimmed.empty() || trimmed.size() % 4 != 0) return std::unexpected(std::string("not base64"));
  std::string out(trimmed.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(trimmed.data()), static_cast<int>(trimmed.size()));
  if (n < 0) return std::unexpected(std::string("not base64"));
  std::size_t pad = trimmed.ends_with("==") ? 2 : trimmed.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n) - pad);
  if (out.size() != want) return std::unexpected(fmt::format("{} bytes instead of {}", out.size(), want));
  return out;
}

bool default_folder_writable(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

}  // namespace

std::array<std::uint64_t, 3> parse_version(std::string_view text) {
  std::string_view rest = trim(text);
  std::array<std::uint64_t, 3> out{0, 0, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    std::size_t cut = rest.find_first_of(".-+");
    out[i] = piece_value(rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

bool check_mandatory(const UpdateDeps& deps) {
  std::string current = lock_update_state()->current;
  std::expected<std::optional<std::string>, std::string> minimum;
  if (auto fake = fake_update_mode()) {
    minimum = *fake == "1" ? std::optional<std::string>() : std::optional<std::string>("9.9.9");
  } else if (auto manifest = fetch_manifest(deps); !manifest) {
    minimum = std::unexpected(manifest.error().text);
  } else {
    std::optional<std::string> found;
    if (manifest->is_object()) {
      std::string min_version(trim(text_or_empty(*manifest, "min_version")));
      std::string version = text_or_empty(*manifest, "version");
      auto min = parse_version(min_version);
      if (!min_version.empty() && parse_version(current) < min && !(parse_version(version) < min)) {
        found = min_version;
      }
    }
    minimum = found;
  }
  if (!minimum) {
    log_line(fmt::format("updates: could not read the mandatory version: {}", minimum.error()));
    return update_required();
  }
  bool was_set = update_required();
  if (*minimum && !was_set) log_line(fmt::format("updates: {} is mandatory, this is {}", **minimum, current));
  if (!*minimum && was_set) log_line("updates: no longer mandatory");
  change_state(deps, [&](UpdateStateGuard& s) { s->required = *minimum; });
  if (*minimum && !was_set && deps.on_required) deps.on_required();
  return minimum->has_value();
}

UpdateState check_for_update(const UpdateDeps& deps) {
  if (auto note = updater_setup_note(deps.public_key)) {
    return change_state(deps, [&](UpdateStateGuard& s) { s->note = *note; });
  }
  // The test and the set of the busy flag share one lock hold, so two quick calls never run
  // two checks.
  UpdateState copy;
  std::string current;
  {
    auto state = lock_update_state();
    if (state->checking || state->progress) return *state;
    state->checking = true;
    state->error.reset();
    copy = *state;
    current = state->current;
  }
  if (deps.emit) deps.emit(copy);
  check_mandatory(deps);

  std::expected<std::optional<Offer>, std::string> outcome;
  auto fake = fake_update_mode();
  if (fake == "broken") {
    outcome = std::unexpected(std::string(kFakeBroken));
  } else if (fake) {
    outcome = std::optional<Offer>(Offer{UpdateInfo{"9.9.9", std::string(kFakeNotes), std::nullopt}, {}});
  } else {
    outcome = read_offer(deps, current);
  }
  if (!outcome) {
    log_line(fmt::format("updates: check failed: {}", outcome.error()));
  } else if (*outcome) {
    log_line(fmt::format("updates: {} is available", (*outcome)->info.version));
  } else {
    log_line("updates: up to date");
  }
  std::int64_t now = deps.now_ms();
  return change_state(deps, [&](UpdateStateGuard& s) {
    s->checking = false;
    s->checked = now;
    if (!outcome) {
      s->error = outcome.error();
    } else if (*outcome) {
      s->available = (*outcome)->info;
      if (!fake) s.pending() = (*outcome)->pending;
    } else {
      s->available.reset();
      s.pending().reset();
    }
  });
}

std::expected<Json, std::string> install_update(const UpdateDeps& deps) {
  auto fake = fake_update_mode();
  std::optional<PendingUpdate> pending;
  {
    auto state = lock_update_state();
    if (state->progress) return std::unexpected(std::string("The update is already downloading"));
    pending = state.pending();
  }
  if (fake) {
    const std::uint64_t total = 30'000'000;
    for (std::uint64_t n = 0; n <= 20; ++n) {
      bool refused = false;
      change_state(deps, [&](UpdateStateGuard& s) {
        // The first step claims the download: a second install in between is refused.
        if (n == 0 && s->progress) {
          refused = true;
          return;
        }
        s->progress = UpdateProgress{n * 1'500'000, total};
      });
      if (refused) return std::unexpected(std::string("The update is already downloading"));
      if (deps.pause) deps.pause(std::chrono::milliseconds(150));
    }
    log_line("updates: fake update downloaded, the restart is skipped");
    change_state(deps, [&](UpdateStateGuard& s) {
      s->progress.reset();
      s->note = std::string(kFakeNote);
    });
    return Json(nullptr);
  }
  if (!pending) return std::unexpected(std::string("Check for updates first"));
  std::filesystem::path folder = deps.executable.parent_path();
  auto writable = deps.folder_writable ? deps.folder_writable : default_folder_writable;
  if (deps.executable.empty() || !writable(folder)) {
    return std::unexpected(fmt::format(
        "This copy is installed in {}, which it cannot change; update it through your package manager",
        folder.string()));
  }
  bool refused = false;
  change_state(deps, [&](UpdateStateGuard& s) {
    // Claims the download in the same lock hold that tests for one.
    if (s->progress) {
      refused = true;
      return;
    }
    s->error.reset();
    s->progress = UpdateProgress{0, std::nullopt};
  });
  if (refused) return std::unexpected(std::string("The update is already downloading"));
  log_line(fmt::format("updates: downloading {}", pending->version));

  std::string bytes;
  std::uint64_t last = 0;
  auto got = http_download(
      pending->url,
      [&](std::string_view chunk, std::optional<std::uint64_t> total) {
        bytes.append(chunk);
        std::uint64_t done = bytes.size();
        if (done - last >= kPublishEvery || (total && done >= *total)) {
          last = done;
          change_state(deps, [&](UpdateStateGuard& s) { s->progress = UpdateProgress{done, total}; });
        }
      },
      deps.max_download, std::chrono::seconds(600));
  std::expected<void, std::string> installed = got;
  if (installed) {
    log_line("updates: downloaded, installing");
    installed = verify_update_signature(bytes, pending->signature, deps.public_key);
  }
  if (installed) installed = replace_binary(deps.executable, bytes);
  if (!installed) {
    log_line(fmt::format("updates: install of {} failed: {}", pending->version, installed.error()));
    change_state(deps, [&](UpdateStateGuard& s) {
      s->progress.reset();
      s->error = fmt::format("Could not install {}: {}", pending->version, installed.error());
    });
    return std::unexpected(installed.error());
  }
  log_line(fmt::format("updates: installed {}, restarting", pending->version));
  if (deps.restart) deps.restart(deps.executable);
  return Json(nullptr);
}

std::expected<void, std::string> verify_update_signature(std::string_view bytes, std::string_view signature_b64,
                                                         std::string_view public_key_b64) {
  auto key = decode_base64(public_key_b64, 32);
  if (!key) return std::unexpected(fmt::format("the update key of this build is not usable ({})", key.error()));
  auto signature = decode_base64(signature_b64, 64);
  if (!signature) return std::unexpected(fmt::format("the update's signature is not usable ({})", signature.error()));
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(key->data()),
                                  key->size()),
      EVP_PKEY_free);
  if (!pkey) return std::unexpected(std::string("the update key of this build is not usable"));
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
    return std::unexpected(std::string("the signature could not be checked"));
  }
  int ok = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                            reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  if (ok != 1) return std::unexpected(std::string("the update's signature does not match; nothing was installed"));
  return {};
}

std::expected<void, std::string> replace_binary(const std::filesystem::path& binary, std::string_view bytes) {
  // The temporary copy sits in the same folder, so the rename that puts it in place is atomic:
  // the binary is either the old one or the whole new one, never half of it.
  if (auto written = write_file_atomic(binary, bytes); !written) return std::unexpected(written.error());
  std::error_code ec;
  std::filesystem::permissions(binary,
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec,
                               std::filesystem::perm_options::replace, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

void run_update_loop(const UpdateDeps& deps, const UpdateWait& wait) {
  bool required = check_mandatory(deps);
  if (!required && wait(fake_update_mode() ? kFakeFirstCheckWait : kFirstCheckWait)) return;
  for (;;) {
    check_for_update(deps);
    if (wait(kCheckPeriod)) return;
  }
}

}  // namespace hk
