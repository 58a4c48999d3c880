// The plug-in file itself, loaded by libobs from a folder laid out as the suite installs it
// (links to the build's files) with its models installed, with and without the inference module
// it opens on first use: without it, each detector says once which file was looked for where,
// and nothing is opened from the build tree in its place. One case per process (each loads the
// plug-in once).
#include "castkit/testing/fake_frontend.hpp"
#include "castkit/testing/obs_host.hpp"
#include "castkit/testing/procs.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ct = castkit::testing;
using namespace std::chrono_literals;

constexpr char kInferenceModuleFile[] = "libcastkit-openvino-dnn.so.1";
constexpr char kLoadFailed[] = "load_impl failed: Unable to open the inference module";

class InstalledFolder {
public:
  explicit InstalledFolder(bool with_inference_module)
  {
    char tmpl[] = "/tmp/so-installed-XXXXXX";
    root_ = mkdtemp(tmpl);
    const fs::path plugin = SO_PLUGIN_PATH;
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "data");
    plugin_ = root_ / "bin" / plugin.filename();
    fs::create_symlink(plugin, plugin_);
    if (with_inference_module)
      fs::create_symlink(plugin.parent_path() / kInferenceModuleFile, root_ / "bin" / kInferenceModuleFile);
    fs::create_symlink(fs::path(SO_PLUGIN_DATA_DIR) / "locale", root_ / "data" / "locale");
    fs::create_symlink(fs::path(SO_CORE_MODELS_DIR) / "full" / "openvino_model",
                       root_ / "data" / "openvino_model");
  }
  ~InstalledFolder() { fs::remove_all(root_); }

  std::string module_beside() const { return (root_ / "bin" / kInferenceModuleFile).string(); }

  // Loads the plug-in as OBS does; the detectors read their models a few seconds after loading.
  void start() const
  {
    ct::record_proc("void __quintar_relay_server_RegisterModuleSwitchInt()");
    auto &host = ct::ObsHost::instance();
    ASSERT_TRUE(host.load_module(plugin_.string(), (root_ / "data").string()));
    host.post_load();
    ct::frontend::fire_event(OBS_FRONTEND_EVENT_FINISHED_LOADING);
  }

private:
  fs::path root_, plugin_;
};

// The build tree's copies: where the build makes it and beside the plug-in's build file.
std::vector<std::string> build_copies()
{
  return {SO_INFERENCE_MODULE, (fs::path(SO_PLUGIN_PATH).parent_path() / kInferenceModuleFile).string()};
}

bool wait_until(const std::function<bool()> &pred, std::chrono::milliseconds timeout)
{
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!pred() && std::chrono::steady_clock::now() < end)
    ct::ObsHost::instance().wait_frames(1, 100ms);
  return pred();
}

TEST(InstalledFolder, WithTheInferenceModule)
{
  InstalledFolder folder(true);
  ASSERT_NO_FATAL_FAILURE(folder.start());
  // The toy model is read first, three seconds after loading; the body parts two seconds later.
  ASSERT_TRUE(wait_until([&] { return ct::library_loaded(folder.module_beside()); }, 15s))
      << ct::ObsHost::instance().log_text();
  auto &host = ct::ObsHost::instance();
  EXPECT_FALSE(host.wait_for_log("load_impl failed", 3s));
}

TEST(InstalledFolder, WithoutTheInferenceModule)
{
  InstalledFolder folder(false);
  ASSERT_NO_FATAL_FAILURE(folder.start());
  auto &host = ct::ObsHost::instance();
  ASSERT_TRUE(wait_until([&] { return host.log_count(kLoadFailed) >= 2; }, 15s))
      << ct::ObsHost::instance().log_text();
  // One line from each detector, both naming the one place looked in.
  EXPECT_EQ(host.log_count(std::string("ToyDetector ") + kLoadFailed), 1u);
  EXPECT_EQ(host.log_count(std::string("DlibDetector ") + kLoadFailed), 1u);
  EXPECT_EQ(host.log_count(folder.module_beside()), 2u);
  for (const std::string &copy : build_copies()) {
    EXPECT_TRUE(fs::exists(copy)) << copy;
    EXPECT_EQ(host.log_count(copy), 0u) << copy;
    EXPECT_FALSE(ct::library_loaded(copy)) << copy;
  }
}

} // namespace
