// fuzz_support.h: what every fuzzing target shares.
//
// A target reports a broken promise of a reader with fault(), which prints what was expected
// and aborts, so libFuzzer keeps the input as a crash like any sanitizer report. Converters'
// work is counted in steps: the libraries a target names in the build are compiled with
// SanitizerCoverage's load tracing, and every load they make is one step, so "the work grows
// in step with the input" is checked by counting rather than by a clock. Targets that need
// files get a private folder that lives as long as the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hk::fuzz {

/// Prints the fault and the input's size, then aborts.
[[noreturn]] void fault(std::string_view what);
/// Starts a fresh count of steps.
void reset_steps();
/// The steps counted since reset_steps.
std::uint64_t steps();
/// Fails when the steps since reset_steps exceed `per_byte` for each input byte plus a fixed
/// allowance, the bound of a reader whose work is linear in its input.
void expect_linear(std::string_view what, std::size_t input_bytes, std::uint64_t per_byte, std::uint64_t fixed);
/// The input repeated until it holds at least `bytes` bytes (at least once), so that work that
/// grows faster than the input shows at a size where a linear bound cannot hide it.
std::string repeated(std::string_view input, std::size_t bytes);
/// A private folder for the target's files, made on first use; HOME and the XDG folders point
/// inside it, so no reader touches the user's own.
const std::string& scratch();
/// Writes the bytes to the file, replacing it.
void write_file(const std::string& path, std::string_view bytes);
/// Appends the bytes to the file.
void append_file(const std::string& path, std::string_view bytes);

}  // namespace hk::fuzz
