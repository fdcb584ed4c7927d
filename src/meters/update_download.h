// update_download.h: streaming the update's download through the shared HTTP client.
//
// The download follows up to five redirects, to https only (release files are often served
// from a storage host, and the bytes are checked against the build's key anyway), hands each
// chunk on as it arrives, and stops at a size cap. A status outside 200 to 299, a body past
// the cap, or a body shorter than the announced length is a failure with a readable sentence.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "http/http_client.h"

namespace hk {

/// Downloads the address whole, handing each chunk to the sink; fails with a sentence (see
/// above) or the client's description.
[[nodiscard]] std::expected<void, std::string> http_download(const std::string& url, const ChunkSink& sink,
                                                             std::uint64_t max_bytes,
                                                             std::chrono::seconds total_timeout);

}  // namespace hk
