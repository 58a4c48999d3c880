// common_module_load inside the real libobs: a probe plug-in copied into temporary suite
// trees and loaded as OBS loads plug-ins.
#include "castkit/testing/obs_host.hpp"

#include <gtest/gtest.h>
#include <obs-module.h>
#include <util/platform.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using castkit::testing::ObsHost;

namespace {

struct Probe {
  obs_module_t *module = nullptr;
  const char *(*root)() = nullptr;
  void (*log)(const char *) = nullptr;
  void (*load_again)() = nullptr;
};

class ModuleLoadTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    char tmpl[] = "/tmp/castkit-probe-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  static void TearDownTestSuite()
  {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Copies the probe to rel (under the scratch folder) and loads it.
  static Probe load(const std::string &rel)
  {
    Probe p;
    fs::path target = dir / rel;
    fs::create_directories(target.parent_path());
    fs::copy_file(PROBE_PLUGIN_PATH, target, fs::copy_options::overwrite_existing);
    p.module = ObsHost::instance().load_module(target.string());
    if (!p.module)
      return p;
    void *lib = obs_get_module_lib(p.module);
    p.root = reinterpret_cast<const char *(*)()>(os_dlsym(lib, "probe_root"));
    p.log = reinterpret_cast<void (*)(const char *)>(os_dlsym(lib, "probe_log"));
    p.load_again = reinterpret_cast<void (*)()>(os_dlsym(lib, "probe_module_load_again"));
    return p;
  }

  static inline fs::path dir;
};

int count_lines(const std::string &text, int level)
{
  int n = 0;
  for (const auto &line : ObsHost::instance().log())
    if (line.text == text && line.level == level)
      ++n;
  return n;
}

std::vector<std::string> other_handler_lines;
void other_handler(int, const char *format, va_list args, void *)
{
  char buf[1024];
  vsnprintf(buf, sizeof(buf), format, args);
  other_handler_lines.push_back(buf);
}

} // namespace

TEST_F(ModuleLoadTest, PluginInsideTheSuiteFindsTheRootAndLogs)
{
  fs::create_directories(dir / "suite/quintar-relay-server");
  auto &host = ObsHost::instance();
  host.clear_log();
  Probe p = load("suite/quintar-obs-castkit/obs-plugins/64bit/probe-inside.so");
  ASSERT_NE(p.module, nullptr);
  ASSERT_TRUE(p.root && p.log && p.load_again);
  EXPECT_EQ(p.root(), (dir / "suite").string());
  EXPECT_FALSE(host.log_contains("init work directory failed"));

  // The sink is OBS's handler: the line arrives with the prefix, "%" signs as they are.
  p.log("50% done, %d %s left");
  EXPECT_EQ(count_lines("[quintar] 50% done, %d %s left", LOG_INFO), 1);

  // A second call keeps the first handler, even when OBS has another one by then.
  log_handler_t handler = nullptr;
  void *param = nullptr;
  base_get_log_handler(&handler, &param);
  base_set_log_handler(&other_handler, nullptr);
  p.load_again();
  base_set_log_handler(handler, param);
  p.log("after the second call");
  EXPECT_EQ(count_lines("[quintar] after the second call", LOG_INFO), 1);
  for (const auto &line : other_handler_lines)
    EXPECT_EQ(line.find("[quintar]"), std::string::npos) << line;
}

TEST_F(ModuleLoadTest, PluginOutsideAnySuiteLogsOneError)
{
  auto &host = ObsHost::instance();
  host.clear_log();
  Probe p = load("loose/obs-plugins/64bit/probe-outside.so");
  ASSERT_NE(p.module, nullptr); // the module still loads
  EXPECT_EQ(count_lines("[quintar] [probe]init work directory failed", LOG_ERROR), 1);
  EXPECT_EQ(host.log_count("init work directory failed"), 1u);
}
