// The address build's set-up (the options every test gets) must still report a leak of ours, and
// its exit-time leak check must survive a thread-local block of a loaded library that malloc
// placed 16 bytes into a page. GCC 12's runtime, left to follow __tls_get_addr, takes such a
// block for one that glibc 2.19 laid out itself and reads its range from the 16 bytes before it:
// that is AddressSanitizer's chunk header (the requested size and the allocating thread and
// stack), so the check then scans from a small number like 0x28a2 onwards and dies on
// SIGSEGV after every test of the process passed.
// Each case runs in a child process of this binary, whose exit code and report the test reads.
#include "castkit/testing/self_run.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>

namespace {

constexpr char kLeakReport[] = "ERROR: LeakSanitizer: detected memory leaks";
constexpr char kFatal[] = "LeakSanitizer has encountered a fatal error";
constexpr char kPlaced[] = "placed";

__attribute__((noinline)) void leaked_by_our_code()
{
  // Printed so that the allocation is not optimised away, scrambled so that no copy of the
  // pointer stays anywhere the leak check scans.
  void *block = std::malloc(40);
  std::memset(block, 1, 40);
  std::printf("%zx\n", reinterpret_cast<uintptr_t>(block) ^ 0x5a5a5a5a5a5a5a5a);
}

int leak()
{
  leaked_by_our_code();
  return 0;
}

// The size of the thread-local block of the loaded library that holds symbol.
size_t tls_block_size(void *symbol)
{
  struct Query {
    uintptr_t address;
    size_t size = 0;
  } query{reinterpret_cast<uintptr_t>(symbol)};
  dl_iterate_phdr(
      [](dl_phdr_info *info, size_t, void *data) {
        auto *q = static_cast<Query *>(data);
        bool holds = false;
        size_t tls = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr) &ph = info->dlpi_phdr[i];
          const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (ph.p_type == PT_LOAD && q->address >= start && q->address < start + ph.p_memsz)
            holds = true;
          if (ph.p_type == PT_TLS)
            tls = ph.p_memsz;
        }
        if (!holds)
          return 0;
        q->size = tls;
        return 1;
      },
      &query);
  return query.size;
}

// Hands this thread's first block of the library a heap address 16 bytes into a page: a block of
// the same size is allocated until one lies there, and freed just before the library's first use
// (the child runs without quarantine, so malloc hands the same block out again). Prints "placed"
// when the library's block is that one.
int thread_local_block_at_page_offset_16()
{
  void *library = ::dlopen(ASAN_SETUP_TLS_LIBRARY, RTLD_NOW);
  auto block_of_this_thread =
      library ? reinterpret_cast<void *(*)()>(::dlsym(library, "castkit_tls_block")) : nullptr;
  if (!block_of_this_thread)
    return 2;
  const size_t size = tls_block_size(reinterpret_cast<void *>(block_of_this_thread));
  if (size == 0)
    return 2;
  std::vector<void *> others;
  others.reserve(1 << 16);
  void *wanted = nullptr;
  while (others.size() < others.capacity()) {
    void *block = std::malloc(size);
    if ((reinterpret_cast<uintptr_t>(block) & 0xfff) == 16) {
      wanted = block;
      break;
    }
    others.push_back(block);
  }
  if (wanted)
    std::free(wanted);
  void *block = block_of_this_thread();
  for (void *other : others)
    std::free(other);
  if (wanted && block == wanted)
    std::puts(kPlaced);
  return 0;
}

using castkit::testing::ChildRun;

// Runs this binary with one case, with the options of the test plus extra ones.
ChildRun run_case(const char *name, const std::string &extra_options = "")
{
  return castkit::testing::run_self(
      std::string("--case=") + name, " 2>&1",
      extra_options.empty() ? "" : "ASAN_OPTIONS=\"$ASAN_OPTIONS:" + extra_options + "\"");
}

TEST(AsanSetup, ReportsALeakOfOurs)
{
  ASSERT_NE(std::getenv("ASAN_OPTIONS"), nullptr) << "run through CTest: the set-up is what is tested";
  ChildRun r = run_case("leak");
  EXPECT_NE(r.output.find(kLeakReport), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("leaked_by_our_code"), std::string::npos) << r.output;
  EXPECT_NE(r.exit_code, 0);
}

TEST(AsanSetup, ExitCheckSurvivesAThreadLocalBlockAtPageOffset16)
{
  ASSERT_NE(std::getenv("ASAN_OPTIONS"), nullptr) << "run through CTest: the set-up is what is tested";
  ChildRun r = run_case("tls-page-offset-16", "quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
  ASSERT_NE(r.exit_code, 2) << r.output;
  if (r.output.find(kPlaced) == std::string::npos)
    GTEST_SKIP() << "malloc handed the library another block\n" << r.output;
  EXPECT_EQ(r.output.find(kFatal), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(kLeakReport), std::string::npos) << r.output;
  EXPECT_EQ(r.exit_code, 0) << r.output;
}

} // namespace

int main(int argc, char **argv)
{
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--case=leak") == 0)
      return leak();
    if (std::strcmp(argv[i], "--case=tls-page-offset-16") == 0)
      return thread_local_block_at_page_offset_16();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
