/*
 * Computes a 64-bit keyed hash of a byte stream. The constructor mixes the key into four state
 * words, write gathers bytes into eight-byte words and compresses each full one, and finish folds
 * in the remainder on a copy of the state, so the hasher can still take more bytes afterwards.
 */
#include "programs/siphash.h"

#include <bit>

namespace hk {
namespace {

void sip_round(std::array<std::uint64_t, 4>& v) {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = std::rotl(v[2], 32);
}

}  // namespace

SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1) {
  v_[0] = k0 ^ 0x736f6d6570736575ULL;
  v_[1] = k1 ^ 0x646f72616e646f6dULL;
  v_[2] = k0 ^ 0x6c7967656e657261ULL;
  v_[3] = k1 ^ 0x7465646279746573ULL;
}

void SipHasher13::compress(std::uint64_t m) {
  v_[3] ^= m;
  sip_round(v_);
  v_[0] ^= m;
}

void SipHasher13::write(std::string_view bytes) {
  for (unsigned char byte : bytes) {
    tail_ |= static_cast<std::uint64_t>(byte) << (8 * ntail_);
    ++length_;
    if (++ntail_ == 8) {
      compress(tail_);
      tail_ = 0;
      ntail_ = 0;
    }
  }
}

void SipHasher13::write_u64(std::uint64_t value) {
  char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  write(std::string_view(bytes, 8));
}

std::uint64_t SipHasher13::finish() const {
  auto v = v_;
  // The length modulo 256 takes the top byte, which the at most seven pending bytes leave free.
  // After "abc" the word is 0x0300000000636261.
  std::uint64_t last = ((length_ & 0xff) << 56) | tail_;
  v[3] ^= last;
  sip_round(v);
  v[0] ^= last;
  v[2] ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v);
  return v[0] ^ v[1] ^ v[2] ^ v[3];
}

}  // namespace hk
