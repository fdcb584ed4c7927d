// The app:// scheme serves the embedded interface through these lookups.
#include <gtest/gtest.h>

#include "platform/embedded_files.h"

namespace hk {
namespace {

TEST(InterfaceFiles, MediaTypesByEnding) {
  struct Case {
    std::string path, type;
  };
  // The ending is compared without regard to case, and folders before the name play no part, so a
  // full path ending in "a.PNG" is still a PNG picture.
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

// A request path has to name a table key exactly once its query and fragment are removed. Nothing
// is resolved or decoded first, so "/assets/../index.html" is refused although it would resolve to
// a real page.
TEST(InterfaceFiles, LookupNeverLeavesTheEmbeddedTable) {
  const std::vector<std::string> refused = {
      "/../index.html", "/assets/../index.html",     "/./index.html", "//index.html/", "/assets//x.js", "/assets/",
      "/etc/passwd",    "/assets/%2e%2e/index.html",
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(find_embedded(path));
  }
  // The checks from here on need real entries, so a binary built without the interface stops at
  // this point.
  if (embedded_files().empty()) GTEST_SKIP() << "the interface was not built into this binary";
  for (std::string path : {"/", "", "/index.html", "/index.html?window=popover", "/?window=main#x"}) {
    SCOPED_TRACE(path);
    auto file = find_embedded(path);
    // Ends the test before an empty result is dereferenced below.
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, "index.html");
    // The root element is looked for in the stored bytes themselves, so here `data` has to hold
    // the page as plain text.
    EXPECT_NE(file->data.find("<div id=\"root\">"), std::string_view::npos);
  }
  // Each entry must be reachable by its own path with a slash put in front.
  for (const auto& file : embedded_files()) {
    SCOPED_TRACE(std::string(file.path));
    auto found = find_embedded("/" + std::string(file.path));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data.size(), file.data.size());
  }
}

}  // namespace
}  // namespace hk
