#include "system/shared_library.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using utility::SharedLibrary;

TEST(SharedLibraryTest, OpensTheFirstNameThatLoadsAndBindsItsFunctions) {
  SharedLibrary library;
  ASSERT_TRUE(library.open({"libkv-absent-for-test.so.0", "libm.so.6"}));
  EXPECT_EQ(library.name(), "libm.so.6");
  double (*cosine)(double) = nullptr;
  ASSERT_TRUE(library.bind(cosine, "cos"));
  EXPECT_EQ(cosine(0.0), 1.0);

  // A missing function is an error that names it, and leaves the pointer null.
  void (*missing)() = +[] {};
  EXPECT_FALSE(library.bind(missing, "kv_no_such_function"));
  EXPECT_EQ(missing, nullptr);
  EXPECT_NE(library.error().find("kv_no_such_function"), std::string::npos) << library.error();
}

// A function the library calls and nothing defines fails the open, by its name, rather than
// the call.
TEST(SharedLibraryTest, ALibraryCallingAnAbsentFunctionDoesNotOpen) {
  SharedLibrary library;
  EXPECT_FALSE(library.open({KV_ABSENT_IMPORT_LIB}));
  EXPECT_FALSE(library.isOpen());
  EXPECT_NE(library.error().find("kv_test_absent_function"), std::string::npos) << library.error();
}

TEST(SharedLibraryTest, NoLoadableNameLeavesItClosedWithTheReason) {
  SharedLibrary library;
  EXPECT_FALSE(library.open({"libkv-absent-for-test.so.0"}));
  EXPECT_FALSE(library.isOpen());
  EXPECT_NE(library.error().find("libkv-absent-for-test.so.0"), std::string::npos)
      << library.error();
  void (*function)() = nullptr;
  EXPECT_FALSE(library.bind(function, "cos"));
  EXPECT_FALSE(library.open({}));
}

}  // namespace
