// converter_common.h: the checks the text converters share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"
#include "fuzz_support.h"

namespace hk::fuzz {

/// The bytes a converter is also run on, its input repeated, so that work growing faster than
/// the input shows as a broken linear bound.
inline constexpr std::size_t kRepeatedBytes = 4096;

/// Whether this input is also run repeated: one in four, chosen by the input's bytes so that a
/// replay checks exactly what the run checked (counting every load makes the long run slow).
inline bool check_repeated(std::string_view text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash % 4 == 0;
}

/// Runs the conversion on the text, counting its steps against per_byte steps for each byte
/// (plus a fixed allowance), and checks that valid UTF-8 in gives valid UTF-8 out.
template <class Convert>
std::string convert_linear(std::string_view what, std::string_view text, std::uint64_t per_byte, Convert convert) {
  reset_steps();
  std::string out = convert(text);
  // HK_FUZZ_STEPS=1 prints each conversion's steps per byte, to see how near the bound inputs come.
  static const bool show = std::getenv("HK_FUZZ_STEPS") != nullptr;
  if (show) std::printf("%.*s: %zu bytes, %llu steps\n", static_cast<int>(what.size()), what.data(), text.size(),
                        static_cast<unsigned long long>(steps()));
  expect_linear(what, text.size(), per_byte, 20'000);
  if (is_valid_utf8(text) && !is_valid_utf8(out)) fault(std::string(what) + " made invalid UTF-8 of valid UTF-8");
  return out;
}

}  // namespace hk::fuzz
