#include "core/huge_pages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace hk {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kGlibcAllocator = false;
#else
constexpr bool kGlibcAllocator = true;
#endif

// The free memory each heap keeps at its top: a pass frees and takes again blocks of a few
// megabytes (the trees and texts of long lines) many times a second.
constexpr int kKeptHeapTop = 8 << 20;

std::size_t round_up(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

HugeBlock::HugeBlock(std::size_t bytes) {
  if (bytes == 0) return;
  const std::size_t size = round_up(bytes);
  // Mapped one huge page larger and trimmed to a huge page boundary, so that the whole block
  // can be backed by huge pages.
  void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(mapped, aligned - start);
  const std::uintptr_t end = start + size + kHugePage;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  // Without transparent huge pages the advice is refused and the block works as it is.
  (void)::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  data_ = reinterpret_cast<char*>(aligned);
  size_ = size;
}

HugeBlock::~HugeBlock() {
  if (data_) ::munmap(data_, size_);
}

HugeBlock::HugeBlock(HugeBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

HugeBlock& HugeBlock::operator=(HugeBlock&& other) noexcept {
  if (this == &other) return *this;
  if (data_) ::munmap(data_, size_);
  data_ = std::exchange(other.data_, nullptr);
  size_ = std::exchange(other.size_, 0);
  return *this;
}

void use_huge_pages() {
  if (!kGlibcAllocator) return;
  ::mallopt(M_TRIM_THRESHOLD, kKeptHeapTop);
}

}  // namespace hk
