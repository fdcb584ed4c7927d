/*
 * Finds out whether a newer build exists, keeps the result in the shared update state and installs
 * the build on request. run_update_loop drives the checks: check_for_update first renews the
 * mandatory version through check_mandatory, then turns the manifest into an offer. A real offer
 * leaves a pending update in the state, and install_update works from that, so a real install
 * needs a successful check before it. Two marks in the state, checking and progress, keep checks
 * and downloads from overlapping; each is tested and set in one lock hold.
 */
#include "meters/update_check.h"

#include <unistd.h>

#include <charconv>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "http/http_failure.h"
#include "meters/update_download.h"
#include "meters/update_manifest.h"

namespace hk::meters {
namespace {

constexpr std::string_view kFakeNotes =
    "### Fake update\n- Shown because HARBORKIT_FAKE_UPDATE is set\n- Install shows the download, then skips the restart";
constexpr std::string_view kFakeBroken = "Could not reach the update server: faked by HARBORKIT_FAKE_UPDATE=broken";
constexpr std::string_view kFakeNote = "Fake update: everything ran except the install and the restart";
constexpr std::uint64_t kPublishEvery = 262'144;

// from_chars has to consume the whole piece, so "12a" counts 0 and not 12; a number too large for
// 64 bits counts 0 as well.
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

std::string manifest_address(const UpdateDeps& deps) {
  return deps.endpoints.empty() ? std::string() : deps.endpoints.front();
}

// The signed manifest, or the sentence of the update check's failure.
std::expected<Json, std::string> read_manifest(const UpdateDeps& deps) {
  auto manifest = fetch_signed_manifest(manifest_address(deps), deps.now_ms(), deps.public_key, deps.http);
  if (manifest) return std::move(*manifest);
  // Unreachable and Unreadable carry only a cause and get a sentence around it here; a Refused
  // text is a whole sentence already and goes out unchanged.
  switch (manifest.error().kind) {
    case ManifestFailure::Kind::Unreachable:
      return std::unexpected(unreachable_sentence("the update server", manifest.error().text));
    case ManifestFailure::Kind::Unreadable:
      return std::unexpected(fmt::format("The update server's manifest could not be read: {}", manifest.error().text));
    case ManifestFailure::Kind::Refused:
      break;
  }
  return std::unexpected(manifest.error().text);
}

struct Offer {
  UpdateInfo info;
  PendingUpdate pending;
};

// What the signed manifest says about this computer: none when it offers nothing newer than
// the running version, an offer, or a failure.
std::expected<std::optional<Offer>, std::string> read_offer(const UpdateDeps& deps, const std::string& current) {
  auto manifest = read_manifest(deps);
  if (!manifest) return std::unexpected(manifest.error());
  // The object test comes first, so the lookup by key runs on an object only; a missing version is
  // not text either and ends in the same failure.
  if (!manifest->is_object() || !(*manifest)["version"].is_string()) {
    return std::unexpected(std::string("The update server's manifest could not be read"));
  }
  std::string version = std::string(trim((*manifest)["version"].get<std::string>()));
  // Strictly newer only: running 1.4.0 against an offered 1.4.0 or 1.3.9 gives no offer. Tested
  // before the platform lookup, so a computer that is up to date gets no failure for a missing
  // build.
  if (!(parse_version(current) < parse_version(version))) return std::optional<Offer>();
  const Json* entry = nullptr;
  if (auto platforms = manifest->find("platforms"); platforms != manifest->end() && platforms->is_object()) {
    if (auto it = platforms->find(std::string(kLinuxPlatformKey)); it != platforms->end()) entry = &*it;
  }
  if (!entry) return std::unexpected(std::string("The latest update has no build for this computer yet"));
  auto build = read_manifest_build(*entry);
  if (!build) return std::unexpected(build.error());
  Offer offer;
  offer.info.version = version;
  offer.info.notes = text_or_empty(*manifest, "notes");
  if (auto date = manifest->find("pub_date"); date != manifest->end() && date->is_string()) {
    offer.info.date = date->get<std::string>();
  }
  offer.pending = PendingUpdate{version, build->url, build->size, build->sha256};
  return std::optional<Offer>(std::move(offer));
}

// An install creates a file beside the binary and renames it, which takes write permission on the
// folder, not on the binary itself.
bool default_folder_writable(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

// Ends an install that could not go on: logged, told in the state and answered; "progress"
// is cleared when this install had set it.
std::expected<Json, std::string> end_install(const UpdateDeps& deps, const PendingUpdate& update,
                                             const std::string& why, bool downloading) {
  log_line(fmt::format("updates: install of {} failed: {}", update.version, why));
  // An install refused before it claimed the download passes downloading as false: progress found
  // in the state may then belong to another install and has to stay.
  change_state(deps, [&](UpdateStateGuard& s) {
    if (downloading) s->progress.reset();
    s->error = fmt::format("Could not install {}: {}", update.version, why);
  });
  return std::unexpected(why);
}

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
  if (const auto& fake = deps.fake) {
    minimum = *fake == "1" ? std::optional<std::string>() : std::optional<std::string>("9.9.9");
  } else if (auto manifest = fetch_signed_manifest(manifest_address(deps), deps.now_ms(), deps.public_key, deps.http);
             !manifest) {
    minimum = std::unexpected(manifest.error().text);
  } else {
    std::optional<std::string> found;
    if (manifest->is_object()) {
      std::string min_version(trim(text_or_empty(*manifest, "min_version")));
      std::string version = text_or_empty(*manifest, "version");
      auto min = parse_version(min_version);
      // A minimum counts only when the running version is below it and the offered version reaches
      // it. Running 1.2.0 with a minimum of 1.3.0, an offered 1.4.0 makes it required; an offered
      // 1.2.5 does not, as installing it would not meet the minimum.
      if (!min_version.empty() && parse_version(current) < min && !(parse_version(version) < min)) {
        found = min_version;
      }
    }
    minimum = found;
  }
  if (!minimum) {
    log_line(fmt::format("updates: could not read the mandatory version: {}", minimum.error()));
    // A failed read changes nothing in the state: an earlier requirement stays, and no new one is
    // set.
    return update_required();
  }
  // Read before the change below: the log lines and on_required go by the difference between old
  // and new, so a repeated check with the same minimum does not call the hook again.
  bool was_set = update_required();
  if (*minimum && !was_set) log_line(fmt::format("updates: {} is mandatory, this is {}", **minimum, current));
  if (!*minimum && was_set) log_line("updates: no longer mandatory");
  change_state(deps, [&](UpdateStateGuard& s) { s->required = *minimum; });
  if (*minimum && !was_set && deps.on_required) deps.on_required();
  return minimum->has_value();
}

UpdateState check_for_update(const UpdateDeps& deps) {
  if (auto note = updater_setup_note(deps.public_key, deps.fake.has_value())) {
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
  // Runs with checking already set and without the lock, which it takes itself. Its answer is not
  // needed here; a failure in it is logged and the check goes on.
  check_mandatory(deps);

  std::expected<std::optional<Offer>, std::string> outcome;
  const auto& fake = deps.fake;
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
    // A failed check keeps the available and pending update of an earlier one; only an answer that
    // offers nothing newer clears them.
    if (!outcome) {
      s->error = outcome.error();
    } else if (*outcome) {
      s->available = (*outcome)->info;
      if (!fake) s->pending = (*outcome)->pending;
    } else {
      s->available.reset();
      s->pending.reset();
    }
  });
}

std::expected<Json, std::string> install_update(const UpdateDeps& deps) {
  const auto& fake = deps.fake;
  std::optional<PendingUpdate> pending;
  {
    auto state = lock_update_state();
    if (state->progress) return std::unexpected(std::string("The update is already downloading"));
    // A copy, so a check that replaces the pending update meanwhile does not change what this
    // install downloads and checks.
    pending = state->pending;
  }
  // Comes before the test for a pending update, because a fake check stores none.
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
  // The kept update came from a signed manifest; it still has to be newer than what runs.
  std::string current = lock_update_state()->current;
  if (!(parse_version(current) < parse_version(pending->version))) {
    return end_install(deps, *pending,
                       fmt::format("{} is not newer than the running {}; nothing was installed", pending->version,
                                   current),
                       false);
  }
  if (pending->size > deps.max_download) {
    return end_install(deps, *pending,
                       fmt::format("the update is {} bytes, more than the {} this build takes; nothing was downloaded",
                                   pending->size, deps.max_download),
                       false);
  }
  std::filesystem::path folder = deps.executable.parent_path();
  auto writable = deps.folder_writable ? deps.folder_writable : default_folder_writable;
  // Answered without end_install: this refusal is neither logged nor put into the state's error.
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

  std::uint64_t last = 0;
  auto publish = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
    // done only grows, so the difference cannot wrap. With chunks of 100,000 bytes and a total of
    // 350,000, the third chunk is published (300,000 - 0 is at least 262,144); the last 50,000
    // fall short of that but reach the total, so the end is published too.
    if (done - last >= kPublishEvery || (total && done >= *total)) {
      last = done;
      change_state(deps, [&](UpdateStateGuard& s) { s->progress = UpdateProgress{done, total}; });
    }
  };
  auto file = download_build(*pending, deps.executable, deps.http, publish, std::chrono::seconds(600));
  // Starts out as success; each step runs only if the one before it did, so a file that failed its
  // check cannot reach install_build. On failure the file object removes its temporary file when
  // this function returns.
  std::expected<void, std::string> installed;
  if (!file) installed = std::unexpected(file.error());
  if (installed) {
    log_line("updates: downloaded, installing");
    installed = check_build(*file, *pending);
  }
  if (installed) installed = install_build(*file, deps.executable);
  if (!installed) return end_install(deps, *pending, installed.error(), true);
  log_line(fmt::format("updates: installed {}, restarting", pending->version));
  if (deps.restart) deps.restart(deps.executable);
  return Json(nullptr);
}

void run_update_loop(const UpdateDeps& deps, const UpdateWait& wait) {
  bool required = check_mandatory(deps);
  if (!required && wait(deps.fake ? kFakeFirstCheckWait : kFirstCheckWait)) return;
  // check_for_update repeats the mandatory check, so a requirement can come or go with each round;
  // the loop ends when wait answers true.
  for (;;) {
    check_for_update(deps);
    if (wait(kCheckPeriod)) return;
  }
}

}  // namespace hk::meters
