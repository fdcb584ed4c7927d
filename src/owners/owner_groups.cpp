/*
 * Turns the draft of one owner's share into a finished group and stamps it with a token of its
 * contents. Building a group sorts the files, maps edit times to prompt numbers, then hashes HEAD,
 * the paths, the patches and the recorded file states. The hasher behind the token is made, fed
 * piece by piece and finished once, because finishing alters its state. Ordering is a separate
 * step that runs on finished groups.
 */
#include "owners/owner_groups.h"

#include <algorithm>
#include <cstring>

#include "sessions/session_state.h"

namespace hk::owners {

namespace {

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash over a byte stream, fed piece by piece.
class SipHasher {
 public:
  SipHasher(std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL),
        c_(c_rounds),
        d_(d_rounds) {}

  void write(std::string_view bytes) {
    for (char ch : bytes) {
      // The cast to unsigned char matters: a negative char would sign-extend and set bits above
      // its own place. Bytes fill the word from the low end, so "ab" leaves 0x6261.
      tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(ch)) << (8 * ntail_);
      ++length_;
      if (++ntail_ == 8) {
        compress(tail_);
        tail_ = 0;
        ntail_ = 0;
      }
    }
  }

  std::uint64_t finish() {
    // At most 7 bytes wait in the tail, so the top byte is free for the length modulo 256.
    std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xff) << 56) | tail_;
    compress(b);
    v2_ ^= 0xff;
    for (int i = 0; i < d_; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = rotl(v0_, 32);
    v2_ += v3_;
    v3_ = rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = rotl(v2_, 32);
  }
  void compress(std::uint64_t m) {
    v3_ ^= m;
    for (int i = 0; i < c_; ++i) round();
    v0_ ^= m;
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  int c_, d_;
  std::uint64_t tail_ = 0;
  int ntail_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace

std::uint64_t siphash(std::string_view bytes, std::uint64_t k0, std::uint64_t k1, int c_rounds, int d_rounds) {
  SipHasher hasher(k0, k1, c_rounds, d_rounds);
  hasher.write(bytes);
  return hasher.finish();
}

std::uint64_t change_token(const std::vector<std::string_view>& texts) {
  SipHasher hasher(0, 0, 1, 3);
  for (std::string_view text : texts) {
    hasher.write(text);
    // 0xFF cannot occur in valid UTF-8, so it marks where a text ends; without it {"ab", "c"} and
    // {"a", "bc"} would hash alike.
    hasher.write("\xff");
  }
  return hasher.finish();
}

std::string token_text(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xf];
    value >>= 4;
  }
  return out;
}

OwnerGroup build_owner_group(GroupDraft draft, const std::vector<SessionEdits>& sessions, const std::string& head) {
  OwnerGroup group;
  // The token covers the files in sequence, so they are sorted first to keep the order of
  // collection out of it.
  std::stable_sort(draft.files.begin(), draft.files.end(),
                   [](const OwnerFile& a, const OwnerFile& b) { return a.path < b.path; });
  if (draft.owner == kNoOwner) {
    group.title = std::string(kUnclaimedTitle);
  } else {
    const SessionEdits& session = sessions[static_cast<std::size_t>(draft.owner)];
    group.owner = session.owner;
    group.title = session.title;
    group.agent = std::string(sessions::agent_name(session.agent));
    for (std::int64_t t : draft.times) {
      // Finds the last round that started at or before t; an edit older than all of them stays at
      // position 0. With rounds_cut 2 and starts 100, 200 and 300, an edit at 250 gets position 1
      // and so prompt 2 + 1 + 1 = 4.
      std::size_t position = 0;
      for (std::size_t i = 0; i < session.round_starts.size(); ++i) {
        if (session.round_starts[i] <= t) position = i;
      }
      group.prompts.push_back(session.rounds_cut + static_cast<std::uint32_t>(position) + 1);
    }
    std::sort(group.prompts.begin(), group.prompts.end());
    group.prompts.erase(std::unique(group.prompts.begin(), group.prompts.end()), group.prompts.end());
  }
  if (!draft.times.empty()) group.latest = *std::max_element(draft.times.begin(), draft.times.end());
  std::vector<std::string_view> texts{head};
  for (const OwnerFile& file : draft.files) {
    texts.push_back(file.path);
    texts.push_back(file.patch);
  }
  for (const std::string& seen : draft.seen) texts.push_back(seen);
  group.seen = token_text(change_token(texts));
  group.files = std::move(draft.files);
  return group;
}

void order_groups(std::vector<OwnerGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const OwnerGroup& a, const OwnerGroup& b) {
    if (a.owner.has_value() != b.owner.has_value()) return a.owner.has_value();
    return a.latest > b.latest;
  });
}

}  // namespace hk::owners
