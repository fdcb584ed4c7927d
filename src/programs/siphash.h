// siphash.h: SipHash-1-3, the hash that names cached previews.
//
// A preview's file name is a hash of the file's path, size and modification time, so a
// changed file gets a new name and a thumbnail never has to be invalidated. The hash is
// SipHash with one compression round and three finalisation rounds over a byte stream; the
// key is fixed (16 zero bytes), as the names only need to be stable, not secret.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hk {

/// A streaming SipHash-1-3 hasher; feeding bytes in pieces gives the same result as feeding
/// them at once.
class SipHasher13 {
 public:
  explicit SipHasher13(std::uint64_t k0 = 0, std::uint64_t k1 = 0);
  void write(std::string_view bytes);
  void write_u64(std::uint64_t value);  // 8 bytes, least significant first
  [[nodiscard]] std::uint64_t finish() const;

 private:
  void compress(std::uint64_t m);
  std::array<std::uint64_t, 4> v_{};
  std::uint64_t tail_ = 0;   // bytes not yet forming a whole word
  unsigned ntail_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace hk
