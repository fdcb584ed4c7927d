/*
 * Carries a build through three calls that belong in this order: download_build streams it into a
 * temporary file beside the binary, check_build reads it back and compares size and hash,
 * install_build renames it over the binary. They share one DownloadedBuild, which owns the
 * descriptor and the file's name and deletes the file on destruction, so a caller can simply stop
 * after a failure. A successful rename in install_build ends that ownership of the name.
 */
#include "meters/update_download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "http/http_failure.h"
#include "meters/claude_site.h"
#include "meters/crypto_calls.h"
#include "meters/update_manifest.h"

namespace hk::meters {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kReadBlock = 1 << 20;

// A binary given as a bare name such as "app" has an empty parent, which cannot be opened as a
// folder; "." stands for it.
fs::path folder_of(const fs::path& binary) { return binary.parent_path().empty() ? fs::path(".") : binary.parent_path(); }

// A fresh file beside the binary, created exclusively and never through a link, readable and
// writable by its owner only until it is checked.
std::expected<DownloadedBuild, std::string> create_beside(const fs::path& binary) {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For "app" and process 4321, a first name looks like ".app.tmp-4321-0-beef": the counter
    // separates calls within the process, the random number helps against files left by an earlier
    // process of the same id.
    fs::path path = folder_of(binary) / fmt::format(".{}.tmp-{}-{}-{:x}", binary.filename().string(), ::getpid(),
                                                     counter++, random());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return DownloadedBuild(UniqueFd(fd), path);
    // Only a taken name is worth another try; a missing permission would fail the same way each
    // time.
    if (errno != EEXIST) {
      return std::unexpected(fmt::format("could not make the download's file in {}: {}", folder_of(binary).string(),
                                         errno_text(errno)));
    }
  }
  return std::unexpected(fmt::format("could not make the download's file in {}", folder_of(binary).string()));
}

// Two lower-case digits per byte, so 0x0a gives "0a"; the manifest's hash is lower-cased on
// reading and the two compare as text.
std::string hex(const unsigned char* bytes, unsigned int size) {
  std::string out;
  for (unsigned int i = 0; i < size; ++i) out += fmt::format("{:02x}", bytes[i]);
  return out;
}

}  // namespace

DownloadedBuild::~DownloadedBuild() {
  // The path is empty after installed() and after a move, so only the object that still owns the
  // file removes it.
  if (!path_.empty()) ::unlink(path_.c_str());
}

std::expected<DownloadedBuild, std::string> download_build(const PendingUpdate& update, const fs::path& binary,
                                                           const HttpCaller& base, const DownloadProgress& progress,
                                                           std::chrono::seconds total_timeout) {
  if (!is_https_address(update.url)) {
    return std::unexpected(fmt::format("the download address {} is not https; nothing was downloaded", update.url));
  }
  auto file = create_beside(binary);
  if (!file) return std::unexpected(file.error());
  HttpCaller caller = base;
  caller.limits.total = total_timeout;
  caller.redirects = Redirects::FollowToHttps;
  caller.max_redirects = 5;
  OutgoingRequest request;
  request.url = update.url;
  request.max_body = static_cast<std::size_t>(update.size);
  std::optional<int> write_error;
  std::uint64_t done = 0;
  request.on_chunk = [&](std::string_view chunk, std::optional<std::uint64_t> total) {
    // A failed write keeps the rest of the answer from the file; the failure is told below.
    if (write_error) return;
    if (auto written = write_fd(file->fd(), chunk); !written) {
      write_error = written.error();
      return;
    }
    done += chunk.size();
    if (progress) progress(done, total);
  };
  auto answer = send_http(request, caller);
  // Tested before the answer: the callback has no way to report a failure to send_http, which may
  // succeed although chunks were dropped.
  if (write_error) {
    return std::unexpected(fmt::format("could not write the download in {}: {}", folder_of(binary).string(),
                                       errno_text(*write_error)));
  }
  if (!answer) {
    switch (answer.error().kind) {
      case HttpFailure::Kind::TooLarge:
        return std::unexpected(
            fmt::format("the download is larger than the {} bytes the manifest signed; nothing was installed",
                        update.size));
      case HttpFailure::Kind::CutOff:
        return std::unexpected(std::string("the download ended before all of it came"));
      default:
        return std::unexpected(http_failure_sentence(host_of(update.url), answer.error()));
    }
  }
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected(fmt::format("the download answered {}", answer->status));
  }
  // Catches an answer of 900 bytes where 1,000 were announced; without an announced length,
  // check_build's size test has to find it.
  if (answer->announced && *answer->announced != answer->streamed) {
    return std::unexpected(std::string("the download ended before all of it came"));
  }
  // Has to come before the rename: otherwise a power cut could leave the binary's name on a file
  // whose content never reached the disk. It also reports write errors that showed up late.
  if (::fsync(file->fd()) != 0) {
    return std::unexpected(
        fmt::format("could not write the download in {}: {}", folder_of(binary).string(), errno_text(errno)));
  }
  return std::move(*file);
}

std::expected<void, std::string> check_build(const DownloadedBuild& file, const PendingUpdate& update) {
  struct stat st {};
  if (::fstat(file.fd(), &st) != 0) return std::unexpected(errno_text(errno));
  if (static_cast<std::uint64_t>(st.st_size) != update.size) {
    return std::unexpected(fmt::format("the download is {} bytes, not the {} the manifest signed; nothing was installed",
                                       st.st_size, update.size));
  }
  auto calls = crypto_calls();
  if (!calls) return std::unexpected(fmt::format("the download's SHA-256 could not be computed ({})", calls.error()));
  const CryptoCalls& api = **calls;
  std::unique_ptr<EVP_MD_CTX, decltype(api.md_ctx_free)> ctx(api.md_ctx_new(), api.md_ctx_free);
  if (!ctx || api.digest_init_ex(ctx.get(), api.sha256(), nullptr) != 1) {
    return std::unexpected(std::string("the download's SHA-256 could not be computed"));
  }
  std::vector<char> block(kReadBlock);
  // pread takes its own offset, so it does not matter where the download left the descriptor's
  // position. A build of 2.5 MiB can take reads of 1, 1 and 0.5 MiB; a short read just moves the
  // offset less far.
  for (off_t at = 0; at < st.st_size;) {
    ssize_t n = ::pread(file.fd(), block.data(), block.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(fmt::format("could not read the download back: {}", errno_text(errno)));
    // The file got shorter than fstat said; without this exit the offset would stop moving and the
    // loop would not end.
    if (n == 0) return std::unexpected(std::string("the download's file ended early"));
    api.digest_update(ctx.get(), block.data(), static_cast<std::size_t>(n));
    at += n;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  api.digest_final_ex(ctx.get(), digest, &size);
  if (hex(digest, size) != update.sha256) {
    return std::unexpected(std::string("the download's SHA-256 is not the one the manifest signed; nothing was installed"));
  }
  return {};
}

std::expected<void, std::string> install_build(DownloadedBuild& file, const fs::path& binary) {
  // Done before the rename, so the binary is executable from the moment the new file has its name.
  if (::fchmod(file.fd(), 0755) != 0) return std::unexpected(errno_text(errno));
  if (!file.close()) return std::unexpected(errno_text(errno));
  // The new file lies in the binary's own folder, so the rename is atomic: the binary is the
  // old one or the whole new one, never part of either.
  if (::rename(file.path().c_str(), binary.c_str()) != 0) return std::unexpected(errno_text(errno));
  file.installed();
  // The rename lasts a power cut only once the folder is on the disk too.
  if (int dir = ::open(folder_of(binary).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  // Reached even when the folder could not be opened or synced: the new binary is already in
  // place, so that does not fail the install.
  return {};
}

}  // namespace hk::meters
