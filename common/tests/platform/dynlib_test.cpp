#include "common/platform/dynlib.hpp"

#include <gtest/gtest.h>

#include <filesystem>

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

TEST(DynamicLibraryTest, OpensBesideTheBinaryThatHoldsTheCodeOnly)
{
  namespace fs = std::filesystem;
  // This program's own code: the folder it runs from, however it was started.
  const void *code = reinterpret_cast<const void *>(&quintar::platform::open_beside);
  const std::string folder = quintar::platform::loaded_binary_folder(code);
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(fs::canonical(folder), fs::canonical("/proc/self/exe").parent_path());
  int on_the_stack = 0;
  EXPECT_EQ(quintar::platform::loaded_binary_folder(&on_the_stack), "");
  EXPECT_EQ(quintar::platform::loaded_binary_folder(nullptr), "");

  // A library that is not beside the program is not looked for anywhere else (libm is in the
  // system's folders): the reason names the one path tried.
  struct Case {
    const void *address;
    std::string file;
    std::string error_has;
  } cases[] = {
      {code, "libm.so.6", folder + "/libm.so.6"},
      {code, "libcastkit-no-such-module.so.1", folder + "/libcastkit-no-such-module.so.1"},
      {code, "../libm.so.6", "unknown"},
      {code, "", "unknown"},
      {&on_the_stack, "libm.so.6", "unknown"},
  };
  for (const Case &c : cases) {
    std::string error;
    EXPECT_FALSE(quintar::platform::open_beside(c.address, c.file, &error)) << c.file;
    EXPECT_NE(error.find(c.error_has), std::string::npos) << c.file << ": " << error;
  }
  EXPECT_FALSE(quintar::platform::open_beside(code, "libm.so.6"));

  // Code of a shared library: what sits beside that library opens (libm beside libm).
  auto m = DynamicLibrary::open("libm.so.6");
  ASSERT_TRUE(m);
  const std::string libm_folder = quintar::platform::loaded_binary_folder(m->symbol("cos"));
  ASSERT_FALSE(libm_folder.empty());
  auto again = quintar::platform::open_beside(m->symbol("cos"), "libm.so.6");
  EXPECT_TRUE(again) << libm_folder;
  std::string error;
  auto cosine = reinterpret_cast<double (*)(double)>(
      quintar::platform::symbol_beside(m->symbol("cos"), "libm.so.6", "cos", &error));
  ASSERT_TRUE(cosine) << error;
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_FALSE(quintar::platform::symbol_beside(m->symbol("cos"), "libm.so.6", "no_such_symbol", &error));
  EXPECT_EQ(error, libm_folder + "/libm.so.6: no no_such_symbol");
  EXPECT_FALSE(quintar::platform::symbol_beside(code, "libm.so.6", "cos", &error));
  EXPECT_NE(error.find(folder + "/libm.so.6"), std::string::npos) << error;
}
