// huge_pages.h: big blocks of memory backed by transparent huge pages.
//
// Reading a long history touches tens of megabytes of fresh memory, and the first touch of
// each 4 KB page costs a fault; on virtual machines that fault can cost more than the work
// done on the page. The blocks that take most of those touches are the application's own
// (the read buffers of the transcript readers), so each is a mapping of its own, aligned to
// and rounded up to 2 MB and advised for huge pages (MADV_HUGEPAGE): with the kernel's
// transparent huge pages on "always" or "madvise" one fault maps 2 MB. Everything else stays
// with the allocator, which is told at start to keep the top of its heaps rather than give
// back and fault in again the memory a pass frees and takes again a moment later. Nothing here
// restarts the program or changes its environment.
#pragma once

#include <cstddef>

namespace hk {

/// The size huge pages come in, and the alignment and rounding of every HugeBlock.
inline constexpr std::size_t kHugePage = 2 << 20;

/// One block of its own mapping, advised for huge pages, zero-filled by the kernel when first
/// touched; empty when default-made. Throws std::bad_alloc when the system refuses the memory.
class HugeBlock {
 public:
  HugeBlock() = default;
  /// A block of at least `bytes` bytes (rounded up to kHugePage).
  explicit HugeBlock(std::size_t bytes);
  ~HugeBlock();
  HugeBlock(HugeBlock&& other) noexcept;
  HugeBlock& operator=(HugeBlock&& other) noexcept;
  HugeBlock(const HugeBlock&) = delete;
  HugeBlock& operator=(const HugeBlock&) = delete;

  char* data() const { return data_; }
  /// The bytes that may be used, a multiple of kHugePage (0 when empty).
  std::size_t size() const { return size_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

/// Called once at start, before any thread: makes the allocator keep the free memory at the top
/// of its heaps (up to 8 MB each) instead of handing it back after every pass. Does
/// nothing in builds whose allocator is a sanitizer's. Never fails.
void use_huge_pages();

}  // namespace hk
