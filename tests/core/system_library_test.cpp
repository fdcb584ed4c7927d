/*
 * Opens shared libraries at run time and looks up functions in them by name. A failed open gives
 * the loader's reason as the error, while a failed find leaves the pointer null and is remembered
 * in missing().
 */
#include "core/system_library.h"

#include <unistd.h>

#include <gtest/gtest.h>

namespace hk {
namespace {

TEST(SystemLibrary, FindsACallByNameThatRunsAsTheLinkedOneDoes) {
  auto library = SystemLibrary::open("libc.so.6");
  ASSERT_TRUE(library) << library.error();
  decltype(::getpid)* call = nullptr;
  EXPECT_TRUE(library->find(call, "getpid"));
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call(), ::getpid());
  EXPECT_EQ(library->missing(), "");
}

TEST(SystemLibrary, AMissingLibraryFailsWithTheLoadersReason) {
  auto library = SystemLibrary::open("libharborkit-no-such-library.so.9");
  ASSERT_FALSE(library);
  EXPECT_NE(library.error().find("libharborkit-no-such-library.so.9"), std::string::npos) << library.error();
}

TEST(SystemLibrary, AMissingCallIsNamedAndTheFirstOneKept) {
  auto library = SystemLibrary::open("libc.so.6");
  ASSERT_TRUE(library) << library.error();
  decltype(::getpid)* first = nullptr;
  decltype(::getpid)* second = nullptr;
  decltype(::getpid)* found = nullptr;
  EXPECT_FALSE(library->find(first, "harborkit_no_such_call"));
  EXPECT_EQ(first, nullptr);
  EXPECT_TRUE(library->find(found, "getpid"));
  EXPECT_FALSE(library->find(second, "harborkit_another_missing_call"));
  // The successful find in between does not clear the record, and the second failure does not
  // replace it, so the message names the call that went missing first.
  EXPECT_EQ(library->missing(), "libc.so.6 has no function harborkit_no_such_call");
}

}  // namespace
}  // namespace hk
