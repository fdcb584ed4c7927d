// update_download.h: the update's two requests over libcurl: reading the manifest and
// streaming the download with a size cap and a callback per chunk.
//
// Only http and https are spoken, so an address can never send the request to a local file
// or another scheme. The manifest's redirects are not followed; the download follows up to
// five, to https only (its bytes are checked against the build's key anyway).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "meters/http_post.h"

namespace hk {

/// GETs the address; fails with libcurl's description when no answer came or the body grew
/// past max_body.
[[nodiscard]] std::expected<HttpAnswer, std::string> http_get(const std::string& url,
                                                              std::chrono::seconds total_timeout,
                                                              std::size_t max_body);

/// Called for each received chunk with the length announced by the server (none when it
/// announced none).
using ChunkSink = std::function<void(std::string_view chunk, std::optional<std::uint64_t> total)>;

/// Downloads the address whole, handing each chunk to the sink. A status outside 200 to 299,
/// a body larger than max_bytes, or a body shorter than the announced length is a failure
/// with a readable sentence.
[[nodiscard]] std::expected<void, std::string> http_download(const std::string& url, const ChunkSink& sink,
                                                             std::uint64_t max_bytes,
                                                             std::chrono::seconds total_timeout);

}  // namespace hk
