/*
 * Checks the update plug-in's path and version-file helpers against private folders set up by
 * ConfigFolders. The tests cover where the config, ini, updater and download paths resolve, how
 * version keys default and are written, how long INI values are cut, and how the feedback
 * plug-in's version is copied into the user's file. Further groups check
 * Settings::from_environment with parse_obs_version, and the version and installer URL filters.
 * Each test builds its own ConfigFolders first, and the expected paths are derived from the
 * folders it exports through environment variables.
 */
#include "support.hpp"

#include "common/platform/ini.hpp"
#include "installer_flow.hpp"
#include "plugin_version.hpp"
#include "settings.hpp"
#include "update_helpers.hpp"

#include <obs.h>

#include <gtest/gtest.h>

using namespace update_test;
using namespace quintar::pu;
namespace qp = quintar::platform;

TEST(PluginVersion, PathsLiveUnderTheObsConfigFolder)
{
  ConfigFolders f;
  fs::path p;
  ASSERT_TRUE(get_plugin_config_path(p));
  EXPECT_EQ(p, f.base);
  ASSERT_TRUE(get_plugin_version_ini_path(p));
  EXPECT_EQ(p, f.ini());
  ASSERT_TRUE(get_common_obs_config_path(p));
  EXPECT_EQ(p, f.program_data / "obs-studio");
  ASSERT_TRUE(GetUpdateProcess(p));
  EXPECT_EQ(p, f.base / "QuintarUpdate" / "ZedUzuvav.exe");
  // The download folder does not exist before get_plugins_update_path is first called; the next
  // two checks show that the call creates it.
  EXPECT_FALSE(fs::exists(f.updates()));
  EXPECT_EQ(get_plugins_update_path(), f.updates());
  EXPECT_TRUE(fs::is_directory(f.updates()));
}

TEST(PluginVersion, DownloadFolderThatCannotBeMadeIsEmpty)
{
  ConfigFolders f;
  // A plain file in the folder's place makes creating the folder fail, and the helper then returns
  // an empty path.
  write_file(f.updates(), "a file where the folder belongs");
  EXPECT_TRUE(get_plugins_update_path().empty());
}

TEST(PluginVersion, VersionDefaultsApplyOnlyToMissingKeys)
{
  ConfigFolders f;
  // With no ini file, each known id yields its default value, while an id that is neither
  // kVersionDist nor kVersionCastkit, such as 7, yields an empty string.
  EXPECT_EQ(ReadVersionConfig(kVersionDist), "2.4.5");
  EXPECT_EQ(ReadVersionConfig(kVersionCastkit), "2.3.0");
  EXPECT_EQ(ReadVersionConfig(7), "");
  EXPECT_EQ(get_castkit_version(), "2.3.0");

  // Both keys are present but empty, so the reads give "" rather than the defaults: defaults fill
  // only keys that are absent.
  write_file(f.ini(), "[dist]\nVERSION=\n[obs_plugin]\nversion=\n");
  EXPECT_EQ(ReadVersionConfig(kVersionDist), "");    // present but empty
  EXPECT_EQ(ReadVersionConfig(kVersionCastkit), ""); // ... also for the suite
  EXPECT_EQ(get_castkit_version(), "2.3.0");         // which the suite check takes as 2.3.0

  WriteVersionConfig("2.6.1", kVersionDist);
  WriteVersionConfig("3.0.0", kVersionCastkit);
  // An unknown id writes nothing, so the file afterwards holds no trace of 9.9.9.
  WriteVersionConfig("9.9.9", 5);
  EXPECT_EQ(ReadVersionConfig(kVersionDist), "2.6.1");
  EXPECT_EQ(get_castkit_version(), "3.0.0");
  EXPECT_EQ(read_file(f.ini()).find("9.9.9"), std::string::npos);
}

TEST(PluginVersion, ValuesAreCutAt259Characters)
{
  ConfigFolders f;
  // A 300-character value comes back as 259 characters, and a key that is not in the section reads
  // as "".
  write_file(f.ini(), "[OBS_PLUGIN]\nUpdateUrlx64=" + std::string(300, 'u') + "\n");
  EXPECT_EQ(ReadInitFile("OBS_PLUGIN", "UpdateUrlx64").size(), 259u);
  EXPECT_EQ(ReadInitFile("OBS_PLUGIN", "missing"), "");
}

TEST(PluginVersion, SyncCopiesTheFeedbackPluginsVersionWhenItDiffers)
{
  struct Row {
    const char *source; // null: no source file
    const char *user;   // null: no key in the user's file
    const char *expected;
  } rows[] = {
      {"2.8.0", nullptr, "2.8.0"},          // user's key missing: written
      {"2.8.0", "2.7.0", "2.8.0"},          // differs: written
      {"2.8.0-RC", "2.8.0-rc", "2.8.0-rc"}, // differs only in case: untouched
      {"", "2.7.0", "2.7.0"},               // empty source: untouched
      {nullptr, "2.7.0", "2.7.0"},          // no source: untouched
  };
  for (const auto &row : rows) {
    ConfigFolders f;
    if (row.source)
      write_file(f.program_data / "obs-studio" / "quintar-video-freedback" / "PluginVersion.ini",
                 std::string("[OBS_PLUGIN]\nversion=") + row.source + "\n");
    if (row.user)
      write_file(f.ini(), std::string("[OBS_PLUGIN]\nversion=") + row.user + "\n");
    sync_plugin_version();
    // The row's source and user values are streamed into the failure message, so a failing row can
    // be identified.
    EXPECT_EQ(qp::read_profile_string(f.ini(), "OBS_PLUGIN", "version", "<none>"), row.expected)
        << (row.source ? row.source : "null") << " / " << (row.user ? row.user : "null");
  }
}

TEST(Settings, FakeObsVersionAndEndpointsComeFromTheEnvironment)
{
  EXPECT_EQ(parse_obs_version("27.0.0"), MAKE_SEMANTIC_VERSION(27, 0, 0));
  EXPECT_EQ(parse_obs_version("28.1.2"), MAKE_SEMANTIC_VERSION(28, 1, 2));
  // Only exactly three dot-separated numbers parse. Missing parts, a fourth part, letters, empty
  // parts and a major part of 300 all yield 0.
  for (const char *bad : {"", "27", "27.0", "27.0.0.1", "a.b.c", "27..0", "27.0.", "300.0.0"})
    EXPECT_EQ(parse_obs_version(bad), 0u) << bad;

  // With none of the variables set, the settings take the running OBS version, both default check
  // URLs and no CA file, and the installer flow is enabled.
  Settings s = Settings::from_environment();
  EXPECT_EQ(s.obs_version, obs_get_version());
  EXPECT_TRUE(s.installer_flow_enabled());
  EXPECT_EQ(s.castkit_check_url, kDefaultCastkitCheckUrl);
  EXPECT_EQ(s.dist_check_url, kDefaultDistCheckUrl);
  EXPECT_EQ(s.ca_file, "");

  ::setenv(kEnvObsVersion, "27.0.0", 1);
  ::setenv(kEnvCastkitCheckUrl, "http://127.0.0.1:1/a", 1);
  ::setenv(kEnvDistCheckUrl, "http://127.0.0.1:1/b", 1);
  ::setenv(kEnvCaFile, "/tmp/ca.pem", 1);
  // The variables are read during this call, so they are unset right after it and later tests see
  // the defaults again. OBS 27.0.0 disables the installer flow.
  s = Settings::from_environment();
  ::unsetenv(kEnvObsVersion);
  ::unsetenv(kEnvCastkitCheckUrl);
  ::unsetenv(kEnvDistCheckUrl);
  ::unsetenv(kEnvCaFile);
  EXPECT_EQ(s.obs_version, MAKE_SEMANTIC_VERSION(27, 0, 0));
  EXPECT_FALSE(s.installer_flow_enabled());
  EXPECT_EQ(s.castkit_check_url, "http://127.0.0.1:1/a");
  EXPECT_EQ(s.dist_check_url, "http://127.0.0.1:1/b");
  EXPECT_EQ(s.ca_file, "/tmp/ca.pem");
}

TEST(Names, SafeVersionsAndInstallerUrls)
{
  // What a service may publish; refused is only what could leave a folder or split a command.
  for (const char *ok :
       {"2.4.0", "10.20.30", "1.2.3.4", "2.5.0-rc1", "v2.4.0", "2.4.0+build.7", "2.4.0_beta"})
    EXPECT_TRUE(is_safe_version(ok)) << ok;
  // Refused versions include the empty string, "..", any slash or backslash, leading, trailing or
  // inner whitespace, control characters, DEL and any quote or backtick.
  for (const char *bad :
       {"", "..", "../../victim", "2.4.0/..", "2.4..0", "a/b", "2.4.0\\x", "2.4.0 ", " 2.4.0", "2.4\t0",
        "2.4.0\n", "2.4.0\x01", "2.4.0\x7f", "\"2.4.0\"", "2.4'0", "2.4`0"})
    EXPECT_FALSE(is_safe_version(bad)) << bad;
  for (const char *ok : {"https://h/x.exe", "HTTPS://h.example/a%20b.exe?x=1"})
    EXPECT_TRUE(is_safe_installer_url(ok)) << ok;
  // Only https with a host passes. Plain http, other schemes, an empty host, and quotes, spaces,
  // tabs or control characters are refused, while percent-escapes and query strings pass.
  for (const char *bad : {"http://h/x.exe", "https://", "ftp://h/x", "https://h/a\"b", "https://h/a b",
                          "https://h/a\tb", "https://h/a\x01", "https://h/a'b", "https://h/\x7f"})
    EXPECT_FALSE(is_safe_installer_url(bad)) << bad;
  // The installer file name embeds the version between a fixed prefix and ".exe".
  EXPECT_EQ(installer_file_name("2.4.0"), "Quintar OBS Castkit 2.4.0.exe");
}
