// update_download.h: an update's build, streamed into a file beside the running binary.
//
// The build never sits in memory: each chunk goes straight to a fresh temporary file in the
// binary's own folder (".{name}.tmp-{pid}-…" as the whole-file writes name theirs, created
// exclusively, never through a link, 0600 until it is checked). The download is https only,
// follows up to five redirects to https only, and takes no more than the size the signed
// manifest gives: a longer answer is refused before its body, or cut off where it passes
// that size. The file is then checked where it lies, read back from the disk: its size and
// its SHA-256 must be the signed ones. Only then is it made executable and renamed over the
// binary, so the binary is always the old one or the whole signed new one. A build that
// fails any step is removed. Failures are sentence fragments for "Could not install {}: {}".
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/files.h"
#include "http/http_client.h"
#include "meters/update_state.h"

namespace hk::meters {

/// Told the bytes written so far and the length the server announced (none when it did not).
using DownloadProgress = std::function<void(std::uint64_t done, std::optional<std::uint64_t> total)>;

/// A downloaded build in its temporary file beside the binary; the file goes with this object
/// unless it was installed.
class DownloadedBuild {
 public:
  DownloadedBuild(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
  DownloadedBuild(DownloadedBuild&& other) noexcept : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})) {}
  DownloadedBuild& operator=(DownloadedBuild&&) = delete;
  ~DownloadedBuild();
  int fd() const { return fd_.get(); }
  const std::filesystem::path& path() const { return path_; }
  /// Closes the file, so it can be executed ("Text file busy" while a writer holds it open);
  /// false when the close failed.
  bool close() { return fd_.get() < 0 || ::close(fd_.release()) == 0; }
  /// The file now has the binary's name; nothing is removed when this goes.
  void installed() { path_.clear(); }

 private:
  UniqueFd fd_;
  std::filesystem::path path_;
};

/// Downloads the pending update's build into a new temporary file beside the binary, flushed
/// to the disk; fails with a fragment (not https, too large, cut short, a bad status, a
/// write that failed) or the client's description.
[[nodiscard]] std::expected<DownloadedBuild, std::string> download_build(const PendingUpdate& update,
                                                                         const std::filesystem::path& binary,
                                                                         const HttpCaller& base,
                                                                         const DownloadProgress& progress,
                                                                         std::chrono::seconds total_timeout);
/// Reads the file back from the disk and checks its size and SHA-256 against the signed ones.
[[nodiscard]] std::expected<void, std::string> check_build(const DownloadedBuild& file, const PendingUpdate& update);
/// Makes the checked file executable (0755) and renames it over the binary, then syncs the
/// folder; fails with the system's text.
[[nodiscard]] std::expected<void, std::string> install_build(DownloadedBuild& file, const std::filesystem::path& binary);

}  // namespace hk::meters
