/*
 * Supplies the shared encoders that targets without their own stream with. Each getter first hands
 * back the encoder of OBS's main streaming output. Only when there is none does a simple or
 * advanced handler, picked from the profile's output mode, build and cache its own encoder. It
 * reapplies the profile's settings whenever the cached one is reused and replaces it when the
 * profile names a different type. All settings pass through UpdateEncoder, and audio bitrates are
 * snapped to a process-wide AAC table, filled once, that also names the encoder type offering each
 * bitrate.
 */
#include "encoder_handler.hpp"

#include "common/obs/obs_api_loader.hpp"

#include <media-io/video-io.h>
#include <obs-frontend-api.h>
#include <util/bmem.h>
#include <util/dstr.h>
#include <util/platform.h>

#include <cstdio>
#include <mutex>
#include <vector>

namespace quintar::rc {

namespace {

// Returned by FindClosest when the table has no bitrate below kMaxTableBitrate, which includes an
// empty table.
constexpr int kFallbackAacBitrate = 192;
// FindClosest skips bitrates at or above this, though they stay in the table and Lookup still
// finds them.
constexpr int kMaxTableBitrate = 10000;
// Order matters: the first type is added to the table first and the rest last in this order, so
// for a bitrate several offer, the latest one here that offers it is kept.
constexpr const char *kPreferredAac[] = {"ffmpeg_aac", "mf_aac", "libfdk_aac", "CoreAudio_AAC"};
constexpr char kMfAac[] = "mf_aac";

// Never null, so the result can go straight into a %s of the log lines below.
const char *DisplayName(const char *id)
{
  const char *name = obs_encoder_get_display_name(id);
  return name ? name : "";
}

bool IsPreferredAac(const char *id)
{
  for (const char *preferred : kPreferredAac)
    if (strcmp(preferred, id) == 0)
      return true;
  return false;
}

// True only for a type whose codec is exactly "AAC"; a type with no codec fails.
bool IsAac(const char *id)
{
  const char *codec = obs_get_encoder_codec(id);
  return codec && strcmp(codec, "AAC") == 0;
}

// These three helpers treat a null config as empty, false or zero, so callers need no profile
// check of their own.
std::string ConfigString(config_t *config, const char *section, const char *name)
{
  const char *value = config ? config_get_string(config, section, name) : nullptr;
  return value ? value : "";
}

bool ConfigBool(config_t *config, const char *section, const char *name)
{
  return config && config_get_bool(config, section, name);
}

uint64_t ConfigUint(config_t *config, const char *section, const char *name)
{
  return config ? config_get_uint(config, section, name) : 0;
}

// Keeps the encoder on a format it can take: everything but the four planar 4:2:0 formats
// becomes NV12.
void ApplyFormatRule(obs_encoder_t *encoder)
{
  const enum video_format format = video_output_get_format(obs_get_video());
  switch (format) {
  case VIDEO_FORMAT_I420:
  case VIDEO_FORMAT_NV12:
  case VIDEO_FORMAT_I010:
  case VIDEO_FORMAT_P010:
    break;
  default:
    obs_encoder_set_preferred_video_format(encoder, VIDEO_FORMAT_NV12);
  }
}

// Applies settings to an encoder unless it holds every one of them already. libobs writes an
// encoder's settings unguarded while its thread may read them to reconfigure itself (a shared
// encoder encodes for every target that streams with it), so a start that changes nothing leaves
// the encoder alone.
void UpdateEncoder(obs_encoder_t *encoder, obs_data_t *settings)
{
  // The encoder's settings are copied, so the merge below works on private objects and never on
  // the encoder's own.
  obs_data_t *current = obs_encoder_get_settings(encoder);
  obs_data_t *before = obs_data_create();
  obs_data_apply(before, current);
  obs_data_release(current);
  obs_data_t *after = obs_data_create();
  obs_data_apply(after, before);
  // after is the copy with the new values laid over it, so equal JSON means no new value differs;
  // e.g. settings holding only bitrate 6000 against an encoder already at 6000 give equal text and
  // no update.
  obs_data_apply(after, settings);
  const char *before_json = obs_data_get_json(before);
  const char *after_json = obs_data_get_json(after);
  // A missing JSON text on either side counts as a change, so the update is done rather than
  // skipped.
  const bool changed = !before_json || !after_json || strcmp(before_json, after_json) != 0;
  obs_data_release(after);
  obs_data_release(before);
  if (changed)
    obs_encoder_update(encoder, settings);
}

void ReleaseEncoder(obs_encoder_t *&encoder)
{
  // Nulling the caller's pointer makes the cache checks see it as empty and keeps a later call
  // from releasing the same encoder again.
  obs_encoder_release(encoder);
  encoder = nullptr;
}

using ApplyVideo = void (*)(obs_service_t *, obs_encoder_t *);

// The handler's video encoder for the profile's encoder type id: the cached one, its settings
// applied again, while the id stays the same; else a new one (the old one released).
obs_encoder_t *CachedVideoEncoder(obs_encoder_t *&cached, std::string &cached_id, const std::string &id,
                                  const char *name, obs_service_t *service, ApplyVideo apply)
{
  // Reuse needs a non-empty id equal to the one the cached encoder was made with; any other id, an
  // empty one included, releases it.
  if (cached) {
    if (!id.empty() && id == cached_id) {
      apply(service, cached);
      return cached;
    }
    ReleaseEncoder(cached);
  }
  // With an empty id the handler keeps no encoder and the caller gets null.
  if (id.empty())
    return nullptr;
  cached_id = id;
  // Created with no settings; apply fills them from the profile and the service after the encoder
  // is bound to OBS's main video.
  cached = obs_video_encoder_create(id.c_str(), name, nullptr, nullptr);
  if (cached) {
    obs_encoder_set_video(cached, obs_get_video());
    apply(service, cached);
  }
  return cached;
}

} // namespace

// ---- base ----------------------------------------------------------------------------------

EncoderHandler::~EncoderHandler() = default;

// The output reference from the frontend is released before returning; the encoder stays owned by
// the output, so the caller gets no reference of its own.
obs_encoder_t *EncoderHandler::MainVideoEncoder()
{
  obs_output_t *output = obs_frontend_get_streaming_output();
  if (!output)
    return nullptr;
  obs_encoder_t *encoder = obs_output_get_video_encoder(output);
  obs_output_release(output);
  return encoder;
}

obs_encoder_t *EncoderHandler::MainAudioEncoder(int mixer)
{
  // Mixer indexes outside 0 to MAX_AUDIO_MIXES - 1 give null without asking the frontend.
  if (mixer < 0 || mixer >= MAX_AUDIO_MIXES)
    return nullptr;
  obs_output_t *output = obs_frontend_get_streaming_output();
  if (!output)
    return nullptr;
  obs_encoder_t *encoder = obs_output_get_audio_encoder(output, static_cast<size_t>(mixer));
  obs_output_release(output);
  return encoder;
}

// The base handler only ever passes on the main stream's encoders; the service goes unused.
obs_encoder_t *EncoderHandler::GetVideoEncoder(obs_service_t *)
{
  return MainVideoEncoder();
}

obs_encoder_t *EncoderHandler::GetAudioEncoder(obs_service_t *, int mixer)
{
  return MainAudioEncoder(mixer);
}

std::shared_ptr<EncoderHandler> EncoderHandler::CreateForProfile(config_t *profile)
{
  // A null profile reads as an empty mode and so gives the simple handler, as does every mode
  // other than Advanced.
  const std::string mode = ConfigString(profile, "Output", "Mode");
  if (astrcmpi(mode.c_str(), "Advanced") == 0)
    return std::make_shared<AdvancedEncoderHandler>();
  return std::make_shared<SimpleEncoderHandler>();
}

bool EncoderTypeExists(const char *id)
{
  if (!id)
    return false;
  const char *type = nullptr;
  // Walks the registered encoder types by index until libobs reports no more; a null id never
  // matches.
  for (size_t i = 0; obs_enum_encoder_types(i, &type); ++i)
    if (type && strcmp(type, id) == 0)
      return true;
  return false;
}

// Every failure path returns a new empty data object, so the caller always holds one reference to
// release.
obs_data_t *LoadProfileJsonFile(const char *file)
{
  config_t *global = ObsApiLoader::instance().obs_frontend_get_global_config();
  // Without a current profile folder name there is no file to read.
  const std::string profile_dir = ConfigString(global, "Basic", "ProfileDir");
  if (profile_dir.empty())
    return obs_data_create();
  char *profiles = os_get_config_path_ptr("obs-studio/basic/profiles");
  if (!profiles)
    return obs_data_create();
  // The path is built in a string: a long profile path is never cut short.
  std::string path = std::string(profiles) + "/" + profile_dir;
  bfree(profiles);
  // With a null or empty file name the path ends at the profile folder itself.
  if (file && *file)
    path += std::string("/") + file;
  char *text = os_quick_read_utf8_file(path.c_str());
  if (!text)
    return obs_data_create();
  // Text that isn't valid JSON gives null, which is replaced by empty settings on return.
  obs_data_t *data = obs_data_create_from_json(text);
  bfree(text);
  return data ? data : obs_data_create();
}

// ---- simple mode ---------------------------------------------------------------------------

std::string SimpleEncoderHandler::MapStreamEncoder(const std::string &value, uint32_t obs_version)
{
  if (value == "x264" || value == "x264_lowcpu")
    return "obs_x264";
  // libobs keeps the major version in the top byte, so versions before 29.0.0 get obs_qsv11 and
  // later ones obs_qsv11_v2.
  if (value == "qsv")
    return obs_version < (29u << 24) ? "obs_qsv11" : "obs_qsv11_v2";
  if (value == "qsv_av1")
    return "obs_qsv11_av1";
  if (value == "amd")
    return "h264_texture_amf";
  if (value == "amd_hevc")
    return "h265_texture_amf";
  if (value == "amd_av1")
    return "av1_texture_amf";
  // The NVENC choices depend on which types are registered at call time, so the result can change
  // with the installed encoders.
  if (value == "nvenc")
    return EncoderTypeExists("jim_nvenc") ? "jim_nvenc" : "ffmpeg_nvenc";
  if (value == "nvenc_hevc")
    return EncoderTypeExists("jim_hevc_nvenc") ? "jim_hevc_nvenc" : "ffmpeg_hevc_nvenc";
  if (value == "nvenc_av1")
    return "jim_av1_nvenc";
  if (value == "apple_h264")
    return "com.apple.videotoolbox.videoencoder.ave.avc";
  if (value == "apple_hevc")
    return "com.apple.videotoolbox.videoencoder.ave.hevc";
  // Any value not matched above, an empty one included, falls back to x264.
  return "obs_x264";
}

std::string SimpleEncoderHandler::MapStreamEncoder()
{
  // The profile is read on each call, so a changed profile is picked up by the next
  // GetVideoEncoder.
  config_t *profile = obs_frontend_get_profile_config();
  if (!profile)
    return {};
  const char *value = config_get_string(profile, "SimpleOutput", "StreamEncoder");
  if (!value)
    return {};
  return MapStreamEncoder(value, obs_get_version());
}

SimpleEncoderHandler::~SimpleEncoderHandler()
{
  // Only the cached encoders are released; encoders taken from the main stream are borrowed and
  // never released here.
  ReleaseEncoder(cachedVideoEncoder);
  ReleaseEncoder(cachedAudioEncoder);
}

void SimpleEncoderHandler::ApplyVideoSettings(obs_service_t *service, obs_encoder_t *encoder)
{
  if (!encoder)
    return;
  config_t *profile = obs_frontend_get_profile_config();
  const uint64_t bitrate = ConfigUint(profile, "SimpleOutput", "VBitrate");
  const bool use_advanced = ConfigBool(profile, "SimpleOutput", "UseAdvanced");
  const std::string x264_settings = ConfigString(profile, "SimpleOutput", "x264Settings");
  const std::string stream_encoder = ConfigString(profile, "SimpleOutput", "StreamEncoder");
  const bool ignore_recommended = ConfigBool(profile, "Stream1", "IgnoreRecommended");

  // Each encoder family keeps its preset under its own profile key; x264, the Apple types and
  // unknown values use Preset.
  const char *preset_key = "Preset";
  if (stream_encoder == "qsv" || stream_encoder == "qsv_av1")
    preset_key = "QSVPreset";
  else if (stream_encoder == "amd" || stream_encoder == "amd_hevc")
    preset_key = "AMDPreset";
  else if (stream_encoder == "nvenc" || stream_encoder == "nvenc_hevc" || stream_encoder == "nvenc_av1")
    preset_key = "NVENCPreset2";
  else if (stream_encoder == "amd_av1")
    preset_key = "AMDAV1Preset";

  obs_data_t *settings = obs_data_create();
  const std::string preset = ConfigString(profile, "SimpleOutput", preset_key);
  // The NVENC preset is written as preset2; every other family's goes into preset.
  obs_data_set_string(settings, strcmp(preset_key, "NVENCPreset2") == 0 ? "preset2" : "preset",
                      preset.c_str());
  obs_data_set_string(settings, "rate_control", "CBR");
  obs_data_set_int(settings, "bitrate", static_cast<long long>(bitrate));
  if (use_advanced)
    obs_data_set_string(settings, "x264opts", x264_settings.c_str());
  // The service may rewrite the settings; with IgnoreRecommended the profile bitrate is written
  // back afterwards. E.g. a profile at 8000 and a service lowering it to 6000 give 6000, or 8000
  // with IgnoreRecommended set.
  if (service)
    obs_service_apply_encoder_settings(service, settings, nullptr);
  if (ignore_recommended)
    obs_data_set_int(settings, "bitrate", static_cast<long long>(bitrate));
  // The format rule and settings go in before the encoder is bound to video again.
  ApplyFormatRule(encoder);
  UpdateEncoder(encoder, settings);
  obs_encoder_set_video(encoder, obs_get_video());
  obs_data_release(settings);
}

void SimpleEncoderHandler::ApplyAudioSettings(obs_service_t *service, obs_encoder_t *encoder)
{
  if (!encoder)
    return;
  config_t *profile = obs_frontend_get_profile_config();
  // The profile's audio bitrate is snapped to one the AAC table offers; e.g. 150 with 128 and 160
  // on offer becomes 160.
  const int bitrate =
      FindClosestAACBitrate(static_cast<int>(ConfigUint(profile, "SimpleOutput", "ABitrate")));
  obs_data_t *settings = obs_data_create();
  obs_data_set_string(settings, "rate_control", "CBR");
  obs_data_set_int(settings, "bitrate", bitrate);
  if (service)
    obs_service_apply_encoder_settings(service, nullptr, settings);
  if (ConfigBool(profile, "Stream1", "IgnoreRecommended"))
    obs_data_set_int(settings, "bitrate", bitrate);
  UpdateEncoder(encoder, settings);
  obs_encoder_set_audio(encoder, obs_get_audio());
  obs_data_release(settings);
}

void SimpleEncoderHandler::UpdateEncoders(obs_service_t *service)
{
  // Only encoders already cached are touched, and a null one is skipped inside the apply
  // functions, so nothing is created here.
  ApplyVideoSettings(service, cachedVideoEncoder);
  ApplyAudioSettings(service, cachedAudioEncoder);
}

obs_encoder_t *SimpleEncoderHandler::GetVideoEncoder(obs_service_t *service)
{
  // The main stream's encoder wins whenever OBS's streaming output has one; the cache is used only
  // otherwise.
  if (obs_encoder_t *main = MainVideoEncoder())
    return main;
  return CachedVideoEncoder(cachedVideoEncoder, cachedVideoId, MapStreamEncoder(), kSimpleVideoEncoderName,
                            service, &SimpleEncoderHandler::ApplyVideoSettings);
}

obs_encoder_t *SimpleEncoderHandler::GetAudioEncoder(obs_service_t *service, int mixer)
{
  if (obs_encoder_t *main = MainAudioEncoder(mixer))
    return main;
  config_t *profile = obs_frontend_get_profile_config();
  const int bitrate =
      FindClosestAACBitrate(static_cast<int>(ConfigUint(profile, "SimpleOutput", "ABitrate")));
  // Null when no table entry has exactly this bitrate, e.g. when FindClosest fell back to 192 on
  // an empty table.
  const char *id = LookupAACEncoder(bitrate);
  // The cached encoder is kept while the table names the same type for the bitrate; otherwise it
  // is released.
  if (cachedAudioEncoder) {
    if (id && cachedAudioId == id) {
      ApplyAudioSettings(service, cachedAudioEncoder);
      return cachedAudioEncoder;
    }
    ReleaseEncoder(cachedAudioEncoder);
  }
  if (!id)
    return nullptr;
  cachedAudioId = id;
  obs_data_t *settings = obs_data_create();
  obs_data_set_int(settings, "bitrate", bitrate);
  obs_data_set_string(settings, "rate_control", "CBR");
  // Made on mixer 0 whatever mixer was asked for; the mixer only selects among the main stream's
  // encoders.
  cachedAudioEncoder = obs_audio_encoder_create(id, kSimpleAudioEncoderName, nullptr, 0, nullptr);
  if (cachedAudioEncoder) {
    UpdateEncoder(cachedAudioEncoder, settings);
    obs_encoder_set_audio(cachedAudioEncoder, obs_get_audio());
  }
  obs_data_release(settings);
  return cachedAudioEncoder;
}

// ---- advanced mode -------------------------------------------------------------------------

AdvancedEncoderHandler::~AdvancedEncoderHandler()
{
  ReleaseEncoder(cachedVideoEncoder);
  ReleaseEncoder(cachedAudioEncoder);
}

int AdvancedEncoderHandler::StreamingTrack(config_t *profile)
{
  // A missing profile counts as track index 0, which maps to mixer 0.
  const int64_t index = profile ? config_get_int(profile, "AdvOut", "TrackIndex") : 0;
  // Six tracks: an index beyond them takes the last one.
  if (index <= 1)
    return 0;
  if (index >= MAX_AUDIO_MIXES)
    return MAX_AUDIO_MIXES - 1;
  return static_cast<int>(index - 1);
}

void AdvancedEncoderHandler::ApplyVideoSettings(obs_service_t *service, obs_encoder_t *encoder)
{
  if (!encoder)
    return;
  config_t *profile = obs_frontend_get_profile_config();
  const bool ignore_recommended = ConfigBool(profile, "Stream1", "IgnoreRecommended");
  const bool dynamic_bitrate = ConfigBool(profile, "Output", "DynamicBitrate");
  const std::string encoder_id = ConfigString(profile, "AdvOut", "Encoder");

  // Settings are layered: the encoder's defaults, then the profile's streamEncoder.json over them,
  // then the service's changes.
  obs_data_t *settings = obs_encoder_get_defaults(encoder);
  if (!settings)
    settings = obs_data_create();
  obs_data_t *stored = LoadProfileJsonFile(kStreamEncoderFile);
  obs_data_apply(settings, stored);
  obs_data_release(stored);

  // Both values are taken before the service runs, so they can be put back below.
  const long long bitrate = obs_data_get_int(settings, "bitrate");
  const long long keyint = obs_data_get_int(settings, "keyint_sec");
  if (service)
    obs_service_apply_encoder_settings(service, settings, nullptr);
  if (ignore_recommended)
    obs_data_set_int(settings, "bitrate", bitrate);
  // The service may shorten the keyframe interval, never lengthen it.
  if (keyint != 0 && keyint < obs_data_get_int(settings, "keyint_sec"))
    obs_data_set_int(settings, "keyint_sec", keyint);
  // With dynamic bitrate, lookahead is turned off for jim_nvenc; the type is matched ignoring
  // case.
  if (dynamic_bitrate && astrcmpi(encoder_id.c_str(), "jim_nvenc") == 0)
    obs_data_set_bool(settings, "lookahead", false);
  ApplyFormatRule(encoder);
  UpdateEncoder(encoder, settings);

  // RescaleRes is read as WIDTHxHEIGHT, e.g. "1280x720"; a malformed value or a zero side leaves
  // the scaled size unchanged.
  if (ConfigBool(profile, "AdvOut", "Rescale")) {
    const std::string res = ConfigString(profile, "AdvOut", "RescaleRes");
    unsigned width = 0, height = 0;
    if (!res.empty() && sscanf(res.c_str(), "%ux%u", &width, &height) == 2 && width && height)
      obs_encoder_set_scaled_size(encoder, width, height);
  }
  obs_encoder_set_video(encoder, obs_get_video());
  obs_data_release(settings);
}

obs_encoder_t *AdvancedEncoderHandler::GetVideoEncoder(obs_service_t *service)
{
  if (obs_encoder_t *main = MainVideoEncoder())
    return main;
  // A missing AdvOut Encoder gives an empty id, which releases any cached encoder and returns
  // null.
  const std::string id = ConfigString(obs_frontend_get_profile_config(), "AdvOut", "Encoder");
  return CachedVideoEncoder(cachedVideoEncoder, cachedVideoId, id, kAdvancedVideoEncoderName, service,
                            &AdvancedEncoderHandler::ApplyVideoSettings);
}

obs_encoder_t *AdvancedEncoderHandler::GetAudioEncoder(obs_service_t *service, int mixer)
{
  if (obs_encoder_t *main = MainAudioEncoder(mixer))
    return main;
  config_t *profile = obs_frontend_get_profile_config();
  // TrackIndex 3, for one, gives mixer 2 and the key Track3Bitrate.
  const int track = StreamingTrack(profile);
  char bitrate_key[32];
  snprintf(bitrate_key, sizeof(bitrate_key), "Track%dBitrate", track + 1);
  const int bitrate = FindClosestAACBitrate(static_cast<int>(ConfigUint(profile, "AdvOut", bitrate_key)));
  const char *id = LookupAACEncoder(bitrate);
  // Only the bitrate is set; every other setting stays at the encoder's defaults.
  obs_data_t *settings = obs_data_create();
  obs_data_set_int(settings, "bitrate", bitrate);
  if (cachedAudioEncoder) {
    if (id && cachedAudioId == id) {
      UpdateEncoder(cachedAudioEncoder, settings);
      if (service)
        obs_service_apply_encoder_settings(service, nullptr, settings);
      obs_encoder_set_audio(cachedAudioEncoder, obs_get_audio());
      obs_data_release(settings);
      return cachedAudioEncoder;
    }
    ReleaseEncoder(cachedAudioEncoder);
  }
  if (id) {
    cachedAudioId = id;
    // Created on the streaming track's mixer, unlike the simple handler's mixer 0.
    cachedAudioEncoder =
        obs_audio_encoder_create(id, kAdvancedAudioEncoderName, nullptr, static_cast<size_t>(track), nullptr);
    if (cachedAudioEncoder) {
      UpdateEncoder(cachedAudioEncoder, settings);
      obs_encoder_set_audio(cachedAudioEncoder, obs_get_audio());
    }
  }
  obs_data_release(settings);
  return cachedAudioEncoder;
}

// ---- AAC bitrates --------------------------------------------------------------------------

int ChannelsOf(enum speaker_layout layout)
{
  switch (layout) {
  case SPEAKERS_MONO:
    return 1;
  case SPEAKERS_STEREO:
    return 2;
  case SPEAKERS_2POINT1:
    return 3;
  case SPEAKERS_4POINT0:
    return 4;
  case SPEAKERS_4POINT1:
    return 5;
  case SPEAKERS_5POINT1:
    return 6;
  case SPEAKERS_7POINT1:
    return 8;
  // An unknown layout gives 0 channels, which never counts as more than 2, so mf_aac stays in the
  // table.
  default:
    return 0;
  }
}

void AacBitrateTable::AddListBitrates(obs_property_t *property, const char *id)
{
  const enum obs_combo_format format = obs_property_list_format(property);
  // Only integer lists can be read as bitrates; any other list format is logged and adds nothing.
  if (format != OBS_COMBO_FORMAT_INT) {
    blog(LOG_ERROR, "Encoder '%s' (%s) returned bitrate OBS_PROPERTY_LIST property of unhandled format %d",
         DisplayName(id), id, static_cast<int>(format));
    return;
  }
  const size_t count = obs_property_list_item_count(property);
  for (size_t i = 0; i < count; ++i) {
    if (obs_property_list_item_disabled(property, i))
      continue;
    // Disabled items are skipped; a bitrate already in the table is taken over by this type.
    entries_[static_cast<int>(obs_property_list_item_int(property, i))] = id;
  }
}

void AacBitrateTable::AddEncoderBitrates(const char *id, uint32_t sample_rate)
{
  obs_properties_t *props = obs_get_encoder_properties(id);
  if (!props) {
    blog(LOG_ERROR, "Failed to get properties for encoder '%s' (%s)", DisplayName(id), id);
    return;
  }
  // Runs the samplerate property's modified callback with defaults set to the output rate, letting
  // the encoder reshape its bitrate property for that rate before it is read.
  if (obs_property_t *rate = obs_properties_get(props, "samplerate")) {
    if (obs_data_t *defaults = obs_encoder_defaults(id)) {
      obs_data_set_int(defaults, "samplerate", sample_rate);
      obs_property_modified(rate, defaults);
      obs_data_release(defaults);
    } else {
      blog(LOG_ERROR, "Failed to get defaults for encoder '%s' (%s) while populating bitrate map",
           DisplayName(id), id);
    }
  }
  obs_property_t *bitrate = obs_properties_get(props, "bitrate");
  const enum obs_property_type type = bitrate ? obs_property_get_type(bitrate) : OBS_PROPERTY_INVALID;
  // A range adds min, min + step and so on up to max; e.g. 64 to 320 with step 32 gives 64, 96,
  // ..., 320, while a max below min adds nothing.
  if (type == OBS_PROPERTY_INT) {
    const int min = obs_property_int_min(bitrate);
    const int max = obs_property_int_max(bitrate);
    const int step = obs_property_int_step(bitrate);
    // A step of 0 or less would never reach the maximum: only the minimum is offered then.
    for (long long value = min; value <= max; value += step) {
      entries_[static_cast<int>(value)] = id;
      if (step <= 0)
        break;
    }
  } else if (type == OBS_PROPERTY_LIST) {
    AddListBitrates(bitrate, id);
  } else {
    blog(LOG_ERROR, "Encoder '%s' (%s) returned bitrate property of unhandled type %d", DisplayName(id), id,
         static_cast<int>(type));
  }
  // Reached on every path past the null check, including the unhandled-type one.
  obs_properties_destroy(props);
}

AacBitrateTable PopulateAACBitrates(int channels, uint32_t sample_rate)
{
  AacBitrateTable table;
  // The first preferred type is added with no AAC check, so its bitrates form the base that every
  // later type may override.
  const char *fallback = kPreferredAac[0];
  table.AddEncoderBitrates(fallback, sample_rate);

  // Types are gathered first and added afterwards, so no properties are built while libobs is
  // being enumerated.
  std::vector<std::string> others;
  const char *type = nullptr;
  for (size_t i = 0; obs_enum_encoder_types(i, &type); ++i)
    if (type && !IsPreferredAac(type) && IsAac(type))
      others.emplace_back(type);
  for (const std::string &id : others)
    table.AddEncoderBitrates(id.c_str(), sample_rate);

  // The remaining preferred types go last, so for a shared bitrate the last one in kPreferredAac
  // offering it is kept.
  for (size_t i = 1; i < std::size(kPreferredAac); ++i) {
    const char *id = kPreferredAac[i];
    if (!IsAac(id))
      continue;
    if (channels > 2 && strcmp(id, kMfAac) == 0)
      continue;
    table.AddEncoderBitrates(id, sample_rate);
  }

  // An empty table is only logged; lookups then give null and FindClosest the fallback.
  if (table.entries_.empty()) {
    blog(LOG_ERROR, "Could not enumerate any AAC encoder bitrates");
  } else {
    struct dstr text = {};
    for (const auto &[bitrate, id] : table.entries_)
      dstr_catf(&text, "\n\t%3d kbit/s: '%s' (%s)", bitrate, DisplayName(id.c_str()), id.c_str());
    blog(LOG_DEBUG, "AAC encoder bitrate mapping:%s", text.array ? text.array : "");
    dstr_free(&text);
  }
  return table;
}

int AacBitrateTable::FindClosest(int requested) const
{
  // entries_ is ascending, so above ends as the smallest bitrate over the request and below as the
  // largest under it.
  int above = -1;
  int below = -1;
  for (const auto &[bitrate, id] : entries_) {
    if (bitrate >= kMaxTableBitrate)
      continue;
    if (bitrate == requested)
      return bitrate;
    if (bitrate > requested && above < 0)
      above = bitrate;
    if (bitrate < requested)
      below = bitrate;
  }
  // Above is preferred over below. E.g. with 64, 96, 128 and 160, a request of 150 gives 160, 500
  // gives 160 as the largest below, and 128 gives 128.
  if (above >= 0)
    return above;
  if (below >= 0)
    return below;
  return kFallbackAacBitrate;
}

const char *AacBitrateTable::Lookup(int bitrate) const
{
  auto it = entries_.find(bitrate);
  return it == entries_.end() ? nullptr : it->second.c_str();
}

const AacBitrateTable &AACBitrateMap()
{
  static std::once_flag once;
  static AacBitrateTable table;
  // call_once makes concurrent first calls wait for a single fill; the table is never refilled, so
  // later changes to OBS's audio settings or the profile don't reach it.
  std::call_once(once, [] {
    struct obs_audio_info info = {};
    int channels = 0;
    uint32_t sample_rate = 0;
    // Without audio info, channels and sample rate stay 0.
    if (obs_get_audio_info(&info)) {
      channels = ChannelsOf(info.speakers);
      sample_rate = info.samples_per_sec;
    }
    config_t *profile = obs_frontend_get_profile_config();
    // A sample rate the user set in the profile takes precedence over libobs's current one.
    if (profile && config_has_user_value(profile, "Audio", "SampleRate"))
      sample_rate = static_cast<uint32_t>(config_get_uint(profile, "Audio", "SampleRate"));
    table = PopulateAACBitrates(channels, sample_rate);
  });
  return table;
}

int FindClosestAACBitrate(int requested)
{
  return AACBitrateMap().FindClosest(requested);
}

const char *LookupAACEncoder(int bitrate)
{
  return AACBitrateMap().Lookup(bitrate);
}

} // namespace quintar::rc
