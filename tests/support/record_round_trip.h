// record_round_trip.h: checks that a declared record reads back exactly what it writes.
#pragma once

#include <gtest/gtest.h>

#include "core/json_record.h"

namespace hk::testing {

/// Writes the value through its declaration, reads the text back and writes the result
/// again: both texts must be the same bytes. Returns what was read back (a default value,
/// after a failure is recorded, when it could not be read).
template <class T>
T expect_round_trip(const T& value) {
  const std::string text = to_pretty(write_record(value));
  auto back = parse_record<T>(text);
  EXPECT_TRUE(back) << back.error() << "\n" << text;
  if (!back) return T{};
  EXPECT_EQ(to_pretty(write_record(*back)), text);
  return std::move(*back);
}

/// Reads a JSON value as the record type and writes it again: the same value must come out.
template <class T>
void expect_reads_back(const Json& value) {
  auto read = read_record<T>(value);
  ASSERT_TRUE(read) << read.error() << "\n" << value.dump(2);
  EXPECT_EQ(write_record(*read), value);
}

}  // namespace hk::testing
