// embedded_files.h: the built interface, compiled into the binary.
//
// The build embeds every file of ui/dist; both hosts serve them from memory. Lookup takes a
// path as a page asks for it ("/", "/assets/index-3f2a.js") and never reaches the disk, so
// no request can name a file outside the interface.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace hk {

struct EmbeddedFile {
  std::string_view path;  // relative to ui/dist, "/"-separated
  std::string_view data;
};

/// Every embedded file (empty when the interface was not built).
std::span<const EmbeddedFile> embedded_files();
/// The file for a request path: "/" and "" give index.html; a query or fragment is ignored;
/// "..", "." and empty segments never match.
std::optional<EmbeddedFile> find_embedded(std::string_view request_path);
/// The media type for a file name by its ending (JavaScript is "text/javascript").
std::string_view mime_type(std::string_view path);
/// The Content-Security-Policy every interface page is served with.
std::string_view content_security_policy();

}  // namespace hk
