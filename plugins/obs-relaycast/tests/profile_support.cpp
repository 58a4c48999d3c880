// The profile helper of the tests (the fake front end's profile configuration).
#include "support.hpp"

#include "castkit/testing/fake_frontend.hpp"

#include <utility>
#include <vector>

namespace rc_test {

// Removes every output key the tests may set from the fake front end's profile, including the
// plug-in's stored list and its two unreadable copies, so each test starts with these values
// absent.
void clear_output_profile()
{
  config_t *profile = castkit::testing::frontend::profile_config();
  const std::pair<const char *, std::vector<const char *>> keys[] = {
      {"Output",
       {"Mode", "DynamicBitrate", "DelayEnable", "DelayPreserve", "DelaySec", "Reconnect", "RetryDelay",
        "MaxRetries"}},
      {"SimpleOutput",
       {"StreamEncoder", "VBitrate", "ABitrate", "UseAdvanced", "x264Settings", "QSVPreset", "AMDPreset",
        "AMDAV1Preset", "NVENCPreset2", "Preset"}},
      {"AdvOut",
       {"Encoder", "TrackIndex", "Track1Bitrate", "Track2Bitrate", "Track3Bitrate", "Track4Bitrate",
        "Track5Bitrate", "Track6Bitrate", "Rescale", "RescaleRes"}},
      {"Stream1", {"IgnoreRecommended"}},
      {"obs-relaycast", {"json", "json-unreadable", "json-unreadable-2"}},
  };
  for (const auto &[section, names] : keys)
    for (const char *name : names)
      config_remove_value(profile, section, name);
}

// Starts from the cleared profile, then sets only what a simple-mode stream needs: x264 at the
// ultrafast preset, 800 as video bitrate and 128 as audio bitrate.
void use_simple_x264_profile()
{
  clear_output_profile();
  config_t *profile = castkit::testing::frontend::profile_config();
  config_set_string(profile, "SimpleOutput", "StreamEncoder", "x264");
  config_set_string(profile, "SimpleOutput", "Preset", "ultrafast");
  config_set_uint(profile, "SimpleOutput", "VBitrate", 800);
  config_set_uint(profile, "SimpleOutput", "ABitrate", 128);
}

} // namespace rc_test
