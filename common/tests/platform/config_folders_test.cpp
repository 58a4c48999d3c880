// OBS's configuration folder comes from libobs; the machine-wide data folder is a setting.
#include "../files/scratch_dir.hpp"

#include "common/platform/config_folders.hpp"
#include "common/platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

TEST(ConfigFolders, ObsConfigFolderFollowsXdgAndCommonDataIsASetting)
{
  quintar::test::ScratchDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  EXPECT_EQ(quintar::platform::obs_config_folder(), dir.path() / "obs-studio");
  ::setenv("QUINTAR_PROGRAM_DATA", dir.path().c_str(), 1);
  EXPECT_EQ(quintar::platform::common_data_folder(), dir.path());
  ::setenv("QUINTAR_PROGRAM_DATA", "relative", 1);
  EXPECT_EQ(quintar::platform::common_data_folder(), fs::path("/var/lib"));
  ::unsetenv("QUINTAR_PROGRAM_DATA");
  EXPECT_EQ(quintar::platform::common_data_folder(), fs::path("/var/lib"));
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  EXPECT_EQ(quintar::platform::self_executable_path(), fs::path(self));
}
