/*
 * Fetches a ticket's picture and answers with the path of the file it was written to. The address
 * is checked against the account's base address before anything else, then the cache is tried
 * unless the picture is to be kept, and only then is a request sent. The cache name is a hash of
 * account and address plus an extension, and that extension comes from the downloaded bytes.
 */
#include "trackers/attachments.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/files.h"
#include "core/text.h"
#include "trackers/store_changes.h"
#include "trackers/tracker_provider.h"
#include "trackers/tracker_requests.h"
#include "trackers/trackers_store.h"

namespace hk::trackers {
namespace {

std::string hex16(std::uint64_t v) { return fmt::format("{:016x}", v); }

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    // The XOR comes before the multiplication, which wraps at 64 bits. Cache names are built from
    // this result, so any change here leaves earlier cached files unfound.
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::string picture_extension(std::string_view b) {
  // Three bytes are enough for the JPEG signature only; the other formats need at least four.
  if (b.size() == 3) return b == "\xFF\xD8\xFF" ? "jpg" : "";
  if (b.size() < 4) return "";
  if (b.starts_with("\x89PNG")) return "png";
  if (b.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (b.starts_with("GIF8")) return "gif";
  // Bytes 4 to 7 hold the RIFF size and are skipped; the format name starts at byte 8.
  if (b.size() >= 13 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "webp";
  return "";
}

std::expected<std::string, std::string> tracker_attachment(const std::string& account_id, const std::string& url,
                                                           bool keep) {
  auto client = tracker_client(account_id);
  if (!client) return std::unexpected(client.error());
  // The base address and the "/" after it pin the scheme, host and port the credentials may go to.
  if (!ascii_lower(url).starts_with(ascii_lower(client->account.url) + "/")) {
    return std::unexpected("This attachment is not on the tracker's site");
  }
  std::filesystem::path dir = lock_trackers()->dir;
  std::filesystem::path notes = dir / "notes", cache = notes / "tickets";
  std::string id = hex16(fnv1a64(fmt::format("{}|{}", account_id, url)));
  if (!keep) {
    // The kind is unknown before the download, so each extension picture_extension can give is
    // tried.
    for (const char* ext : {"png", "jpg", "gif", "webp"}) {
      std::filesystem::path cached = cache / fmt::format("{}.{}", id, ext);
      std::error_code ec;
      if (std::filesystem::is_regular_file(cached, ec)) return cached.string();
    }
  }
  OutgoingRequest request;
  request.url = url;
  request = authed(std::move(request), *client);
  // The picture is not JSON: it is asked for as any kind.
  std::erase_if(request.headers, [](const auto& h) { return h.first == "Accept"; });
  request.headers.emplace_back("Accept", "*/*");
  request.max_body = kMaxAttachmentBytes;
  // Trackers often serve attachment files from a file host of their own, over https.
  auto sent = send_tracker_http(request, Redirects::FollowToHttps);
  // Checked before tracker_answer so that the user reads the size limit and not a general HTTP
  // sentence.
  if (!sent && sent.error().kind == HttpFailure::Kind::TooLarge) return std::unexpected("Images can be up to 10 MB");
  auto answer = tracker_answer(request, std::move(sent));
  if (!answer) {
    mark_token_expired(account_id, answer.error());
    return std::unexpected(http_error_text(answer.error(), tracker_display_name(client->account.kind)));
  }
  if (answer->body.size() > kMaxAttachmentBytes) return std::unexpected("Images can be up to 10 MB");
  std::string ext = picture_extension(answer->body);
  if (ext.empty()) return std::unexpected("Only PNG, JPEG, GIF and WebP attachments can be added");
  std::filesystem::path target;
  if (keep) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    std::int64_t stamp = std::max<std::int64_t>(ns.count(), 0);
    // The time stamp is hashed in with the id, so keeping the same picture again gets a new name
    // instead of replacing the earlier note picture.
    target = notes / fmt::format("img-tk-{}.{}", hex16(fnv1a64(fmt::format("{}|{}", id, stamp))).substr(0, 12), ext);
  } else {
    target = cache / fmt::format("{}.{}", id, ext);
  }
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  if (auto written = write_file_atomic(target, answer->body); !written) return std::unexpected(written.error());
  return target.string();
}

}  // namespace hk::trackers
