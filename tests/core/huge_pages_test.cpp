#include "core/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace hk {
namespace {

// Whether the mapping holding the address carries the "hg" (huge pages advised) flag; none
// when no mapping holds it.
std::optional<bool> marked_huge(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    // A mapping's first line is its range ("from-to perms ..."); its VmFlags line comes last.
    unsigned long from = 0, to = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx", &from, &to) == 2 && line.find(' ') > line.find('-')) {
      inside = at >= from && at < to;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line.find(" hg") != std::string::npos;
    }
  }
  return std::nullopt;
}

bool kernel_gives_huge_pages() {
  std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string text;
  std::getline(setting, text);
  return text.find("[always]") != std::string::npos || text.find("[madvise]") != std::string::npos;
}

TEST(HugePages, BlocksAreWholeAlignedHugePagesAdvisedAsSuch) {
  const struct {
    std::size_t asked, size;
  } cases[] = {{1, kHugePage}, {kHugePage, kHugePage}, {kHugePage + 1, 2 * kHugePage}, {9 << 20, 10 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    HugeBlock block(c.asked);
    ASSERT_NE(block.data(), nullptr);
    EXPECT_EQ(block.size(), c.size);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.data()) % kHugePage, 0u);
    // Every byte can be written and reads back.
    std::memset(block.data(), 0x5a, block.size());
    EXPECT_EQ(block.data()[block.size() - 1], 0x5a);
    EXPECT_EQ(marked_huge(block.data()), kernel_gives_huge_pages());
    EXPECT_EQ(marked_huge(block.data() + block.size() - 1), kernel_gives_huge_pages());
  }
}

TEST(HugePages, AMovedBlockKeepsItsMemory) {
  HugeBlock empty;
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.size(), 0u);
  HugeBlock first(100);
  first.data()[0] = 'x';
  char* at = first.data();
  HugeBlock second(std::move(first));
  EXPECT_EQ(first.data(), nullptr);
  EXPECT_EQ(first.size(), 0u);
  EXPECT_EQ(second.data(), at);
  EXPECT_EQ(second.data()[0], 'x');
  second = HugeBlock();
  EXPECT_EQ(second.data(), nullptr);
  EXPECT_EQ(second.size(), 0u);
}

}  // namespace
}  // namespace hk
