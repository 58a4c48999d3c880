#include "common/platform/dynlib.hpp"

#include <gtest/gtest.h>

using quintar::platform::DynamicLibrary;

TEST(DynamicLibraryTest, OpensFindsAndCloses)
{
  auto lib = DynamicLibrary::open("libm.so.6");
  ASSERT_TRUE(lib) << DynamicLibrary::last_error();
  auto cosine = lib->function<double (*)(double)>("cos");
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(lib->symbol("no_such_symbol_anywhere"), nullptr);
  EXPECT_NE(DynamicLibrary::last_error(), "");
  EXPECT_EQ(lib->symbol(nullptr), nullptr);
  EXPECT_EQ(lib->close(), 0);
  EXPECT_FALSE(lib->is_open());
  EXPECT_EQ(lib->close(), 0);
  EXPECT_EQ(lib->symbol("cos"), nullptr);
}

TEST(DynamicLibraryTest, MissingLibraryGivesNullAndAReason)
{
  EXPECT_FALSE(DynamicLibrary::open("libcastkit-no-such-library.so.0"));
  EXPECT_NE(DynamicLibrary::last_error().find("libcastkit-no-such-library.so.0"), std::string::npos);
  EXPECT_FALSE(DynamicLibrary::open(""));
}

TEST(DynamicLibraryTest, KeepLoadedFindsTheLibraryOfAnAddress)
{
  auto lib = DynamicLibrary::open("libm.so.6");
  ASSERT_TRUE(lib);
  EXPECT_TRUE(quintar::platform::keep_library_loaded(lib->symbol("cos")));
  EXPECT_EQ(lib->close(), 0);
  EXPECT_FALSE(quintar::platform::keep_library_loaded(nullptr));
  int on_the_stack = 0;
  EXPECT_FALSE(quintar::platform::keep_library_loaded(&on_the_stack));
}
