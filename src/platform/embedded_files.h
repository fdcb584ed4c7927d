// embedded_files.h: the built interface, compiled into the binary.
//
// The build embeds every file of ui/dist, each one Brotli-compressed once when the application
// is built; both hosts serve them from memory. A browser that accepts Brotli gets the stored
// bytes as they are; any other reader asks for the plain bytes, which are decompressed once per
// file and then kept for the life of the process. Lookup takes a path as a page asks for it
// ("/", "/assets/index-3f2a.js") and matches one key exactly, never reaching the disk, so no
// request can name a file outside the interface.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace hk {

struct EmbeddedFile {
  std::string_view path;    // relative to ui/dist, "/"-separated
  std::string_view brotli;  // the file's bytes, Brotli-compressed (RFC 7932)
  std::size_t plain_size;   // the size of the original file
};

/// Every embedded file (empty when the interface was not built).
std::span<const EmbeddedFile> embedded_files();
/// The file for a request path: "/" and "" give index.html; a query or fragment is ignored;
/// "..", "." and empty segments never match.
std::optional<EmbeddedFile> find_embedded(std::string_view request_path);
/// The original bytes of an embedded file, decompressed on first use and kept. A stored file
/// that does not decompress to its recorded size is a broken build and aborts.
std::string_view plain_bytes(const EmbeddedFile& file);
/// True for a file whose name carries a content hash ("assets/index-DBnxykyQ.js"): its bytes
/// never change under that name, so it may be cached for good.
bool has_content_hash(std::string_view path);
/// The media type for a file name by its ending (JavaScript is "text/javascript").
std::string_view mime_type(std::string_view path);
/// The Content-Security-Policy every interface page is served with.
std::string_view content_security_policy();

}  // namespace hk
