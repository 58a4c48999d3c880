// Shared encoders against the real libobs with Debian's obs-x264 and obs-ffmpeg, and fake types
// for the encoders of other systems.
#include "encoder_handler.hpp"
#include "support.hpp"

#include "castkit/testing/fake_frontend.hpp"

#include <gtest/gtest.h>

#include <util/config-file.h>

#include <memory>

using namespace quintar::rc;
namespace frontend = castkit::testing::frontend;

namespace {

// obs_encoder_get_settings returns a new reference; this wrapper releases it at scope end.
struct DataRef {
  explicit DataRef(obs_data_t *d) : data(d) {}
  ~DataRef() { obs_data_release(data); }
  obs_data_t *data;
};

// Returns empty text for a null encoder or id, so string comparisons never read through null.
std::string EncoderId(obs_encoder_t *encoder)
{
  const char *id = encoder ? obs_encoder_get_id(encoder) : nullptr;
  return id ? id : "";
}

long long EncoderInt(obs_encoder_t *encoder, const char *name)
{
  DataRef settings(obs_encoder_get_settings(encoder));
  return obs_data_get_int(settings.data, name);
}

std::string EncoderString(obs_encoder_t *encoder, const char *name)
{
  DataRef settings(obs_encoder_get_settings(encoder));
  return obs_data_get_string(settings.data, name);
}

// Resetting before and after keeps profile keys set by one test out of the next.
class EncoderHandlerTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    frontend::reset();
    rc_test::clear_output_profile();
    profile = frontend::profile_config();
  }
  void TearDown() override
  {
    frontend::reset();
    rc_test::clear_output_profile();
  }
  config_t *profile = nullptr;
};

} // namespace

TEST(MapStreamEncoder, TableOfSimpleModeValues)
{
  // libobs packs major, minor and patch into bits 24, 16 and 0, so this is 28.1.2 and the next
  // line is 29.0.0.
  const uint32_t v28 = (28u << 24) | (1u << 16) | 2u;
  const uint32_t v29 = (29u << 24);
  struct Case {
    const char *value;
    uint32_t version;
    const char *expected;
  } cases[] = {
      {"x264", v29, "obs_x264"},
      {"x264_lowcpu", v29, "obs_x264"},
      {"qsv", v28, "obs_qsv11"},
      {"qsv", v29, "obs_qsv11_v2"},
      {"qsv_av1", v29, "obs_qsv11_av1"},
      {"amd", v29, "h264_texture_amf"},
      {"amd_hevc", v29, "h265_texture_amf"},
      {"amd_av1", v29, "av1_texture_amf"},
      {"nvenc", v29, "jim_nvenc"},              // the fake type is registered here
      {"nvenc_hevc", v29, "ffmpeg_hevc_nvenc"}, // no "jim_hevc_nvenc" on this system
      {"nvenc_av1", v29, "jim_av1_nvenc"},
      {"apple_h264", v29, "com.apple.videotoolbox.videoencoder.ave.avc"},
      {"apple_hevc", v29, "com.apple.videotoolbox.videoencoder.ave.hevc"},
      {"X264", v29, "obs_x264"},
      {"", v29, "obs_x264"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SimpleEncoderHandler::MapStreamEncoder(c.value, c.version), c.expected) << c.value;
}

TEST(AacBitrates, ClosestBitrate)
{
  const AacBitrateTable table({{64, "a"}, {96, "a"}, {128, "a"}, {160, "a"}, {192, "a"}, {12000, "b"}});
  // An exact entry wins, otherwise the next higher one (100 gives 128). Below the lowest entry the
  // lowest is used, and above the usable entries the highest is used (500 gives 192).
  const std::pair<int, int> cases[] = {{128, 128}, {100, 128}, {500, 192}, {32, 64}, {64, 64}, {0, 64}};
  for (const auto &[requested, expected] : cases)
    EXPECT_EQ(table.FindClosest(requested), expected) << requested;

  // 12000 is never picked, even when asked for exactly. A table with no other entry, or an empty
  // one, always answers 192.
  const AacBitrateTable only_huge({{12000, "b"}});
  for (int requested : {0, 128, 12000, 20000})
    EXPECT_EQ(only_huge.FindClosest(requested), 192) << requested;
  EXPECT_EQ(AacBitrateTable().FindClosest(128), 192);
  EXPECT_STREQ(table.Lookup(96), "a");
  EXPECT_EQ(table.Lookup(97), nullptr);
}

TEST(AacBitrates, PreferredEncodersWinAndFiveOneLeavesOutMediaFoundation)
{
  // The table is built from the registered AAC encoders for 2 channels at 48000 Hz. mf_aac wins
  // each bitrate it enables, ffmpeg_aac takes the one it disables, and test types fill the rest.
  const AacBitrateTable stereo = PopulateAACBitrates(2, 48000);
  ASSERT_NE(stereo.Lookup(128), nullptr);
  EXPECT_STREQ(stereo.Lookup(96), "mf_aac");
  EXPECT_STREQ(stereo.Lookup(192), "mf_aac");
  EXPECT_STREQ(stereo.Lookup(256), "mf_aac");
  EXPECT_STREQ(stereo.Lookup(128), "ffmpeg_aac");  // mf_aac's 128 is disabled
  EXPECT_STREQ(stereo.Lookup(160), "zz_test_aac"); // other encoders replace the fallback
  EXPECT_STREQ(stereo.Lookup(32), "zz_test_aac");
  // A step of 0 offers the minimum and ends the walk.
  EXPECT_STREQ(stereo.Lookup(48), "zz_zero_step_aac");
  EXPECT_EQ(stereo.Lookup(112), nullptr);

  // For 6 channels mf_aac is not used, so its bitrates go to the other encoders.
  const AacBitrateTable surround = PopulateAACBitrates(6, 48000);
  EXPECT_STREQ(surround.Lookup(96), "zz_test_aac");
  EXPECT_STREQ(surround.Lookup(192), "ffmpeg_aac");
  EXPECT_STREQ(surround.Lookup(256), "ffmpeg_aac");
  EXPECT_EQ(ChannelsOf(SPEAKERS_5POINT1), 6);
  EXPECT_EQ(ChannelsOf(SPEAKERS_UNKNOWN), 0);
}

TEST_F(EncoderHandlerTest, ProfileModePicksTheHandler)
{
  // Mode "advanced" in lower case still selects the advanced handler. "Simple" and a null profile
  // give the simple one.
  config_set_string(profile, "Output", "Mode", "advanced");
  EXPECT_NE(dynamic_cast<AdvancedEncoderHandler *>(EncoderHandler::CreateForProfile(profile).get()), nullptr);
  config_set_string(profile, "Output", "Mode", "Simple");
  EXPECT_NE(dynamic_cast<SimpleEncoderHandler *>(EncoderHandler::CreateForProfile(profile).get()), nullptr);
  EXPECT_NE(dynamic_cast<SimpleEncoderHandler *>(EncoderHandler::CreateForProfile(nullptr).get()), nullptr);
}

TEST_F(EncoderHandlerTest, MainStreamEncodersWinOverTheCache)
{
  config_set_string(profile, "SimpleOutput", "StreamEncoder", "x264");
  config_set_uint(profile, "SimpleOutput", "ABitrate", 128);
  SimpleEncoderHandler handler;
  obs_encoder_t *cached = handler.GetVideoEncoder(nullptr);
  ASSERT_NE(cached, nullptr);
  ASSERT_NE(handler.GetAudioEncoder(nullptr, 0), nullptr);

  obs_output_t *main = obs_output_create("ffmpeg_muxer", "main", nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  obs_encoder_t *video = obs_video_encoder_create("obs_x264", "main-video", nullptr, nullptr);
  obs_encoder_t *audio = obs_audio_encoder_create("ffmpeg_aac", "main-audio", nullptr, 0, nullptr);
  obs_output_set_video_encoder(main, video);
  obs_output_set_audio_encoder(main, audio, 0);
  // While the front end has a streaming output, every handler, even the base class, returns that
  // output's encoders instead of its own.
  frontend::set_streaming_output(main);

  EXPECT_EQ(handler.GetVideoEncoder(nullptr), video);
  EXPECT_EQ(handler.GetAudioEncoder(nullptr, 0), audio);
  AdvancedEncoderHandler advanced;
  EXPECT_EQ(advanced.GetVideoEncoder(nullptr), video);
  EncoderHandler base;
  EXPECT_EQ(base.GetAudioEncoder(nullptr, 0), audio);

  frontend::set_streaming_output(nullptr);
  // Without the output, the simple handler returns its cached encoder; the base class has none.
  EXPECT_EQ(handler.GetVideoEncoder(nullptr), cached);
  EXPECT_EQ(base.GetVideoEncoder(nullptr), nullptr);
  obs_output_release(main);
  obs_encoder_release(video);
  obs_encoder_release(audio);
}

TEST_F(EncoderHandlerTest, SimpleModeCachesUntilTheChoiceChanges)
{
  config_set_string(profile, "SimpleOutput", "StreamEncoder", "x264");
  config_set_uint(profile, "SimpleOutput", "VBitrate", 3200);
  config_set_string(profile, "SimpleOutput", "Preset", "veryfast");
  config_set_uint(profile, "SimpleOutput", "ABitrate", 100);
  SimpleEncoderHandler handler;

  obs_encoder_t *first = handler.GetVideoEncoder(nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(EncoderId(first), "obs_x264");
  // The encoder carries the simple handler's fixed name and gets CBR, the bitrate and the preset
  // from the profile.
  EXPECT_STREQ(obs_encoder_get_name(first), kSimpleVideoEncoderName);
  EXPECT_EQ(EncoderInt(first, "bitrate"), 3200);
  EXPECT_EQ(EncoderString(first, "rate_control"), "CBR");
  EXPECT_EQ(EncoderString(first, "preset"), "veryfast");

  // Same choice: the same encoder, with the profile's new values.
  config_set_uint(profile, "SimpleOutput", "VBitrate", 4100);
  EXPECT_EQ(handler.GetVideoEncoder(nullptr), first);
  EXPECT_EQ(EncoderInt(first, "bitrate"), 4100);

  // A new choice: a new encoder, the old one released.
  obs_weak_encoder_t *weak = obs_encoder_get_weak_encoder(first);
  config_set_string(profile, "SimpleOutput", "StreamEncoder", "nvenc");
  config_set_string(profile, "SimpleOutput", "NVENCPreset2", "p5");
  obs_encoder_t *second = handler.GetVideoEncoder(nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(EncoderId(second), "jim_nvenc");
  EXPECT_EQ(EncoderString(second, "preset2"), "p5");
  obs_encoder_t *old = obs_weak_encoder_get_encoder(weak);
  EXPECT_EQ(old, nullptr);
  obs_encoder_release(old);
  obs_weak_encoder_release(weak);

  obs_encoder_t *audio = handler.GetAudioEncoder(nullptr, 0);
  ASSERT_NE(audio, nullptr);
  // The profile's 100 is rounded through the AAC table, and the encoder type comes from the same
  // table.
  const int bitrate = FindClosestAACBitrate(100);
  EXPECT_EQ(EncoderId(audio), LookupAACEncoder(bitrate));
  EXPECT_EQ(EncoderInt(audio, "bitrate"), bitrate);
  EXPECT_EQ(handler.GetAudioEncoder(nullptr, 0), audio);
}

TEST_F(EncoderHandlerTest, SimpleModeServiceMayChangeTheBitrateUnlessIgnored)
{
  config_set_string(profile, "SimpleOutput", "StreamEncoder", "x264");
  config_set_uint(profile, "SimpleOutput", "VBitrate", 2500);
  obs_service_t *service = obs_service_create(rc_test::kTestService, "svc", nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SimpleEncoderHandler handler;
  // The test service lowers the 2500 to its 1000, unless the profile sets IgnoreRecommended.
  obs_encoder_t *encoder = handler.GetVideoEncoder(service);
  EXPECT_EQ(EncoderInt(encoder, "bitrate"), 1000);
  config_set_bool(profile, "Stream1", "IgnoreRecommended", true);
  handler.GetVideoEncoder(service);
  EXPECT_EQ(EncoderInt(encoder, "bitrate"), 2500);
  obs_service_release(service);
}

TEST_F(EncoderHandlerTest, AdvancedModeStoredSettingsServiceAndKeyframeRule)
{
  rc_test::TempDir home(true);
  // A profile folder path far longer than 512 bytes.
  const std::string profile_dir =
      std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');
  config_set_string(frontend::global_config(), "Basic", "ProfileDir", profile_dir.c_str());
  // The stored stream encoder settings are read from this file under the temporary directory's
  // profile folder.
  rc_test::write_file(home.path / "obs-studio/basic/profiles" / profile_dir / kStreamEncoderFile,
                      R"({"bitrate": 3500, "keyint_sec": 2, "preset": "fast"})");
  config_set_string(profile, "AdvOut", "Encoder", "obs_x264");
  config_set_bool(profile, "AdvOut", "Rescale", true);
  config_set_string(profile, "AdvOut", "RescaleRes", "320x180");
  config_set_bool(profile, "Stream1", "IgnoreRecommended", true);
  obs_service_t *service = obs_service_create(rc_test::kTestService, "svc", nullptr, nullptr);

  AdvancedEncoderHandler handler;
  obs_encoder_t *encoder = handler.GetVideoEncoder(service);
  ASSERT_NE(encoder, nullptr);
  EXPECT_STREQ(obs_encoder_get_name(encoder), kAdvancedVideoEncoderName);
  EXPECT_EQ(EncoderString(encoder, "preset"), "fast");
  EXPECT_EQ(EncoderInt(encoder, "bitrate"), 3500); // the service's 1000 is ignored
  EXPECT_EQ(EncoderInt(encoder, "keyint_sec"), 2); // the service's 10 would lengthen it
  // Rescale with "320x180" sets the encoder's output size.
  EXPECT_EQ(obs_encoder_get_width(encoder), 320u);
  EXPECT_EQ(obs_encoder_get_height(encoder), 180u);

  // Without IgnoreRecommended the service's 1000 bitrate applies, but the keyframe interval stays
  // at the stored 2, because the service's 10 is longer.
  config_set_bool(profile, "Stream1", "IgnoreRecommended", false);
  EXPECT_EQ(handler.GetVideoEncoder(service), encoder);
  EXPECT_EQ(EncoderInt(encoder, "bitrate"), 1000);
  EXPECT_EQ(EncoderInt(encoder, "keyint_sec"), 2);

  // No stored keyframe interval: the service's stands.
  rc_test::write_file(home.path / "obs-studio/basic/profiles" / profile_dir / kStreamEncoderFile,
                      R"({"bitrate": 3500, "keyint_sec": 0})");
  handler.GetVideoEncoder(service);
  EXPECT_EQ(EncoderInt(encoder, "keyint_sec"), 10);

  // With no encoder id in the profile, advanced mode yields no video encoder.
  config_remove_value(profile, "AdvOut", "Encoder");
  EXPECT_EQ(handler.GetVideoEncoder(service), nullptr);
  obs_service_release(service);
  config_remove_value(frontend::global_config(), "Basic", "ProfileDir");
}

TEST_F(EncoderHandlerTest, AdvancedAudioFollowsTheStreamingTrack)
{
  const int rates[] = {320, 224, 96, 128, 160, 64};
  for (int i = 0; i < 6; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "Track%dBitrate", i + 1);
    config_set_uint(profile, "AdvOut", name, static_cast<uint64_t>(rates[i]));
  }
  struct Case {
    int track_index;
    uint32_t mixer;
    int requested;
  } cases[] = {{3, 2, 96}, {1, 0, 320}, {0, 0, 320}, {-4, 0, 320}, {6, 5, 64}, {9, 5, 64}};
  for (const Case &c : cases) {
    config_set_int(profile, "AdvOut", "TrackIndex", c.track_index);
    AdvancedEncoderHandler handler;
    obs_encoder_t *audio = handler.GetAudioEncoder(nullptr, 0);
    ASSERT_NE(audio, nullptr) << c.track_index;
    EXPECT_STREQ(obs_encoder_get_name(audio), kAdvancedAudioEncoderName);
    // libobs 29 has no getter of an encoder's mixer: the handler creates it on this track.
    EXPECT_EQ(AdvancedEncoderHandler::StreamingTrack(profile), static_cast<int>(c.mixer)) << c.track_index;
    // The track's bitrate is rounded through the AAC table before it is set.
    EXPECT_EQ(EncoderInt(audio, "bitrate"), FindClosestAACBitrate(c.requested)) << c.track_index;
    EXPECT_EQ(EncoderId(audio), LookupAACEncoder(FindClosestAACBitrate(c.requested)));
  }
}

TEST_F(EncoderHandlerTest, ProfileJsonFileFailuresGiveEmptySettings)
{
  rc_test::TempDir home(true);
  config_remove_value(frontend::global_config(), "Basic", "ProfileDir");
  // Without ProfileDir, the settings are an empty object rather than null.
  DataRef none(LoadProfileJsonFile(kStreamEncoderFile));
  ASSERT_NE(none.data, nullptr);
  EXPECT_STREQ(obs_data_get_json(none.data), "{}");

  config_set_string(frontend::global_config(), "Basic", "ProfileDir", "p");
  // A file that is not JSON also gives an empty object.
  rc_test::write_file(home.path / "obs-studio/basic/profiles/p" / kStreamEncoderFile, "not json");
  DataRef garbage(LoadProfileJsonFile(kStreamEncoderFile));
  ASSERT_NE(garbage.data, nullptr);
  EXPECT_STREQ(obs_data_get_json(garbage.data), "{}");
  config_remove_value(frontend::global_config(), "Basic", "ProfileDir");
}
