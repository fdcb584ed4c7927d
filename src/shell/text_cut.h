// text_cut.h: cutting user texts to a number of characters without an ellipsis.
//
// The tray's error entry and desktop notifications show at most a fixed number of
// characters; a cut never splits a UTF-8 sequence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hk {

/// The first n characters of the text (all of it when it is shorter).
std::string first_chars(std::string_view text, std::size_t n);

}  // namespace hk
