// Both hosts serve the embedded interface through these lookups: files stored compressed,
// found by exact key, decompressed to exactly the built file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/embedded_files.h"

namespace hk {
namespace {

TEST(InterfaceFiles, MediaTypesByEnding) {
  struct Case {
    std::string path, type;
  };
  // Only the last ending counts, in either case: "x.MJS" is a script, while "archive.tar.gz" is
  // looked up by "gz" and falls back to the general binary type, as does a name with no ending.
  const std::vector<Case> cases = {
      {"index.html", "text/html; charset=utf-8"},
      {"assets/index-p5dvODaw.js", "text/javascript; charset=utf-8"},
      {"assets/x.MJS", "text/javascript; charset=utf-8"},
      {"assets/index-B7g7Y4--.css", "text/css; charset=utf-8"},
      {"assets/onest-latin-400-normal-abc.woff2", "font/woff2"},
      {"assets/onest-latin-400-normal-abc.woff", "font/woff"},
      {"assets/logo-C4YBtFPY.svg", "image/svg+xml"},
      {"assets/canvas-1.webp", "image/webp"},
      {"/home/dev/.config/notes/a.PNG", "image/png"},
      {"photo.jpeg", "image/jpeg"},
      {"README", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mime_type(c.path), c.type);
  }
}

TEST(InterfaceFiles, LookupNeverLeavesTheEmbeddedTable) {
  // These paths need no embedded file, so they are tried before the skip below. Keys are matched
  // as written: dots, doubled slashes and a trailing slash are not tidied into a valid key, and
  // "%2e%2e" is not decoded.
  const std::vector<std::string> refused = {
      "/../index.html", "/assets/../index.html",     "/./index.html", "//index.html/", "/assets//x.js", "/assets/",
      "/etc/passwd",    "/assets/%2e%2e/index.html",
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(find_embedded(path));
  }
  if (embedded_files().empty()) GTEST_SKIP() << "the interface was not built into this binary";
  // The query and fragment are cut off before the lookup, so "/?window=main#x" is treated as "/",
  // and both "/" and the empty path stand for the index page.
  for (std::string path : {"/", "", "/index.html", "/index.html?window=popover", "/?window=main#x"}) {
    SCOPED_TRACE(path);
    auto file = find_embedded(path);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, "index.html");
    EXPECT_NE(plain_bytes(*file).find("<div id=\"root\">"), std::string_view::npos);
  }
  // Stored paths have no leading slash, so one is added to form the request path.
  for (const auto& file : embedded_files()) {
    SCOPED_TRACE(std::string(file.path));
    auto found = find_embedded("/" + std::string(file.path));
    ASSERT_TRUE(found);
    // Comparing addresses shows that the lookup returns the very table entry, not another one with
    // equal content.
    EXPECT_EQ(found->brotli.data(), file.brotli.data());
  }
}

TEST(InterfaceFiles, StoredCompressedAndDecompressedToTheBuiltFile) {
  if (embedded_files().empty()) GTEST_SKIP() << "the interface was not built into this binary";
  std::size_t stored = 0, plain = 0;
  for (const auto& file : embedded_files()) {
    SCOPED_TRACE(std::string(file.path));
    // HK_UI_DIST is the folder of the built interface, fixed at compile time, so the test needs
    // that folder to match the binary. Binary mode keeps line endings as they are. If a file
    // cannot be opened, `built` stays empty and the comparison fails for any file with content.
    std::ifstream in(std::string(HK_UI_DIST) + "/" + std::string(file.path), std::ios::binary);
    std::stringstream built;
    built << in.rdbuf();
    EXPECT_EQ(plain_bytes(file), built.str());
    // Asked twice, the same kept bytes come back.
    EXPECT_EQ(plain_bytes(file).data(), plain_bytes(file).data());
    stored += file.brotli.size();
    plain += file.plain_size;
  }
  auto script = std::find_if(embedded_files().begin(), embedded_files().end(),
                             [](const auto& f) { return f.path.ends_with(".js"); });
  ASSERT_NE(script, embedded_files().end());
  // Multiplying avoids the rounding of a division: a script of 300,000 bytes must be stored in
  // fewer than 100,000.
  EXPECT_LT(script->brotli.size() * 3, script->plain_size) << "the script bundle should compress well";
  // Only the totals are compared, so a single file that barely shrinks, such as an already
  // compressed font, does not fail the test.
  EXPECT_LT(stored, plain);
}

// A yes requires a file directly in assets/, a name before the dash, and eight characters of
// letters, digits, "-" or "_" before the ending. The hash may itself hold dashes, as in
// "C_a-1x2y", so splitting at the last dash would find only "1x2y". A wrong yes would let a
// browser keep an outdated file after a rebuild.
TEST(InterfaceFiles, OnlyContentHashedNamesAreCachedForGood) {
  struct Case {
    std::string path;
    bool hashed;
  };
  const std::vector<Case> cases = {
      {"assets/index-DBnxykyQ.js", true},
      {"assets/index-B7g7Y4--.css", true},
      {"assets/onest-latin-400-normal-C_a-1x2y.woff2", true},
      {"assets/logo-C4YBtFPY.svg", true},
      {"index.html", false},
      {"assets/index.js", false},
      {"assets/-DBnxykyQ.js", false},
      {"assets/index-DBnxyk.js", false},
      {"assets/index-DBnxyk!Q.js", false},
      {"assets/sub/index-DBnxykyQ.js", false},
      {"other/index-DBnxykyQ.js", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(has_content_hash(c.path), c.hashed);
  }
}

}  // namespace
}  // namespace hk
