/*
 * Checks how ticket attachments are downloaded, recognised and stored as picture files. Each test
 * builds its own world with a connected Jira account and an emulated server, calls
 * tracker_attachment, and then looks at the returned path or error, the files on disk and the
 * requests the server saw. The last argument chooses between a reusable cached file and a new
 * picture in the notes folder. Request counts matter as much as results, since they show when the
 * network was left alone.
 */
#include "trackers/attachments.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "trackers/accounts.h"
#include "trackers/tracker_world.h"

namespace hk::trackers {
namespace {

using hk::testing::TrackerWorld;

// Account ids are the tracker kind, a colon and the site's host.
const std::string kJira = "jira:acme.atlassian.net";
const std::string kPath = "/rest/api/3/attachment/content/1";
const std::string kUrl = "https://acme.atlassian.net" + kPath;
// The length 8 takes exactly the PNG signature, which is enough for the file to be recognised; the
// filler makes 108 bytes in total.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'p');

// A world with one connected Jira account and one PNG ready to fetch. Connecting sends requests of
// its own, so the log is cleared last and the tests count only attachment traffic.
struct AttachmentWorld : TrackerWorld {
  AttachmentWorld() {
    // ASSERT macros return from the function and cannot be used in a constructor, hence EXPECT.
    EXPECT_TRUE(tracker_connect("jira", "acme.atlassian.net", "dev@acme.test", "jira-token-1"));
    emu.on("GET", kPath, {200, kPng, "image/png"});
    emu.clear_requests();
  }
};

TEST(TrackerAttachment, TheSiteRuleComesBeforeAnyRequest) {
  AttachmentWorld w;
  // The refused addresses differ from the site in host, path, scheme, port, and in a longer host
  // that merely begins with the site's name, which a plain prefix check would let through.
  for (const std::string url : {"https://evil.test/rest/api/3/attachment/content/1", "https://acme.atlassian.net",
                                "http://acme.atlassian.net/x", "https://acme.atlassian.net:8443/x",
                                "https://acme.atlassian.net.evil.test/x"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(tracker_attachment(kJira, url, false).error(), "This attachment is not on the tracker's site");
  }
  EXPECT_TRUE(w.emu.requests().empty());
  // Host names ignore case, so this spelling must still count as the same site.
  auto mixed = tracker_attachment(kJira, "https://ACME.Atlassian.net" + kPath, false);
  ASSERT_TRUE(mixed) << mixed.error();
  auto sent = w.emu.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("accept"), "*/*");
  EXPECT_EQ(sent[0].header("authorization"), hk::testing::basic_auth("dana@acme.test", "jira-token-1"));
}

TEST(TrackerAttachment, CachesWithoutKeepAndMakesNewNotePicturesWithKeep) {
  AttachmentWorld w;
  auto first = tracker_attachment(kJira, kUrl, false);
  ASSERT_TRUE(first) << first.error();
  // The cache name is a hash of account and address together, printed as 16 hex digits, so the
  // same pair leads back to the same file.
  std::string id = fmt::format("{:016x}", fnv1a64(kJira + "|" + kUrl));
  EXPECT_EQ(*first, (w.dir / "notes" / "tickets" / (id + ".png")).string());
  EXPECT_EQ(hk::testing::read_text(*first), kPng);
  auto second = tracker_attachment(kJira, kUrl, false);
  EXPECT_EQ(second, first);
  // Still one request: the second call was answered from the file.
  EXPECT_EQ(w.emu.requests().size(), 1u);

  auto kept1 = tracker_attachment(kJira, kUrl, true);
  auto kept2 = tracker_attachment(kJira, kUrl, true);
  ASSERT_TRUE(kept1 && kept2);
  EXPECT_NE(*kept1, *kept2);
  EXPECT_EQ(std::filesystem::path(*kept1).parent_path(), w.dir / "notes");
  EXPECT_TRUE(std::filesystem::path(*kept1).filename().string().starts_with("img-tk-"));
  EXPECT_EQ(std::filesystem::path(*kept1).filename().string().size(), std::string("img-tk-123456789012.png").size());
  // One request for the cached copy plus one for each kept picture, as keeping neither reads the
  // cache nor reuses an earlier picture.
  EXPECT_EQ(w.emu.requests().size(), 3u);
  // No temporary files are left beside the pictures.
  std::size_t files = 0;
  // The iterator does not descend, so the cached file under tickets is not counted and just the
  // two kept pictures remain.
  for (const auto& e : std::filesystem::directory_iterator(w.dir / "notes")) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

TEST(TrackerAttachment, KindsSizesAndFailures) {
  AttachmentWorld w;
  struct Case {
    std::string name, body;
    std::string result;  // the extension, or the error
  };
  // The explicit lengths are needed because the literals contain zero bytes, where a plain
  // conversion would stop. They put one body on each side of the 13-byte minimum for WebP.
  std::string webp13 = std::string("RIFF\0\0\0\0WEBPX", 13), webp12 = std::string("RIFF\0\0\0\0WEBP", 12);
  std::string exact(kMaxAttachmentBytes, 'j');
  // Overwrites three filler bytes with the JPEG signature, so the size stays exactly at the limit.
  exact.replace(0, 3, "\xFF\xD8\xFF");
  const Case cases[] = {
      {"three-byte jpeg", "\xFF\xD8\xFF", "jpg"},
      {"gif", "GIF89a....", "gif"},
      {"webp", webp13, "webp"},
      {"twelve-byte webp", webp12, "Only PNG, JPEG, GIF and WebP attachments can be added"},
      {"text", "hello world", "Only PNG, JPEG, GIF and WebP attachments can be added"},
      {"empty", "", "Only PNG, JPEG, GIF and WebP attachments can be added"},
      {"exactly 10 MiB", exact, "jpg"},
      {"one byte more", exact + "x", "Images can be up to 10 MB"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh path for each row keeps a file cached by an earlier row from answering.
    std::string path = "/rest/api/3/attachment/content/k" + std::to_string(n++);
    // The content type is the same for every row, so the extension can only come from the bytes.
    w.emu.on("GET", path, {200, c.body, "application/octet-stream"});
    auto got = tracker_attachment(kJira, "https://acme.atlassian.net" + path, false);
    // Extensions have at most four characters and the error texts are far longer, so the length
    // tells which one the row expects.
    if (c.result.size() <= 4) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_TRUE(got->ends_with("." + c.result));
      EXPECT_EQ(std::filesystem::file_size(*got), c.body.size());
    } else {
      EXPECT_EQ(got.error(), c.result);
    }
  }
  w.emu.on("GET", kPath, {401, ""});
  EXPECT_EQ(tracker_attachment(kJira, kUrl, true).error(), "Token expired or revoked, reconnect in Settings");
  // The failure is also stored under the account, not just returned to the caller.
  EXPECT_EQ(lock_trackers()->account_errors[kJira], "Token expired or revoked, reconnect in Settings");
  EXPECT_EQ(tracker_attachment("jira:nowhere", kUrl, false).error(),
            "This tracker is not connected. Connect it in Settings \u203a Trackers");
}

}  // namespace
}  // namespace hk::trackers
