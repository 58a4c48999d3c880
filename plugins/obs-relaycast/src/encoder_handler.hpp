#pragma once
// Shared encoders of the targets that have none of their own: OBS's main stream's encoders when
// it has them, else encoders built from the current profile's simple or advanced output mode,
// cached while the profile's choice stays the same. Called on the UI thread only.

#include <obs.h>
#include <util/config-file.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace quintar::rc {

inline constexpr char kSimpleVideoEncoderName[] = "relaycast-simple-video-encoder";
inline constexpr char kSimpleAudioEncoderName[] = "relaycast-simple-audio-encoder";
inline constexpr char kAdvancedVideoEncoderName[] = "relaycast-advanced-video-encoder";
inline constexpr char kAdvancedAudioEncoderName[] = "relaycast-advanced-audio-encoder";
inline constexpr char kStreamEncoderFile[] = "streamEncoder.json";

class EncoderHandler {
public:
  virtual ~EncoderHandler();
  // Borrowed encoders (no reference is handed out); null when none can be had.
  virtual obs_encoder_t *GetVideoEncoder(obs_service_t *service);
  virtual obs_encoder_t *GetAudioEncoder(obs_service_t *service, int mixer);

  // The handler the profile's [Output] Mode asks for ("Advanced" ignoring case: advanced).
  static std::shared_ptr<EncoderHandler> CreateForProfile(config_t *profile);

protected:
  // The encoders of OBS's main streaming output, when it has any.
  static obs_encoder_t *MainVideoEncoder();
  static obs_encoder_t *MainAudioEncoder(int mixer);
};

class SimpleEncoderHandler : public EncoderHandler {
public:
  ~SimpleEncoderHandler() override;
  obs_encoder_t *GetVideoEncoder(obs_service_t *service) override;
  obs_encoder_t *GetAudioEncoder(obs_service_t *service, int mixer) override;
  virtual void UpdateEncoders(obs_service_t *service);

  // The video encoder type of a "SimpleOutput" / "StreamEncoder" value for a libobs version.
  static std::string MapStreamEncoder(const std::string &value, uint32_t obs_version);
  // The same for the current profile; empty without a profile or a value.
  static std::string MapStreamEncoder();

  static void ApplyVideoSettings(obs_service_t *service, obs_encoder_t *encoder);
  static void ApplyAudioSettings(obs_service_t *service, obs_encoder_t *encoder);

private:
  obs_encoder_t *cachedVideoEncoder = nullptr;
  obs_encoder_t *cachedAudioEncoder = nullptr;
  std::string cachedVideoId;
  std::string cachedAudioId;
};

class AdvancedEncoderHandler : public EncoderHandler {
public:
  ~AdvancedEncoderHandler() override;
  obs_encoder_t *GetVideoEncoder(obs_service_t *service) override;
  obs_encoder_t *GetAudioEncoder(obs_service_t *service, int mixer) override;

  static void ApplyVideoSettings(obs_service_t *service, obs_encoder_t *encoder);
  // "AdvOut" / "TrackIndex" as a mixer index: 1 to 6 give 0 to 5, lower gives 0, higher 5.
  static int StreamingTrack(config_t *profile);

private:
  obs_encoder_t *cachedVideoEncoder = nullptr;
  obs_encoder_t *cachedAudioEncoder = nullptr;
  std::string cachedVideoId;
  std::string cachedAudioId;
};

// AAC bitrates (kbps) and the encoder type offering each, ascending.
class AacBitrateTable {
public:
  AacBitrateTable() = default;
  explicit AacBitrateTable(std::map<int, std::string> entries) : entries_(std::move(entries)) {}

  friend AacBitrateTable PopulateAACBitrates(int channels, uint32_t sample_rate);
  // Adds the bitrates one encoder type offers.
  void AddEncoderBitrates(const char *id, uint32_t sample_rate);

  int FindClosest(int requested) const;
  // The type for exactly this bitrate, or null.
  const char *Lookup(int bitrate) const;
  const std::map<int, std::string> &entries() const { return entries_; }

private:
  void AddListBitrates(obs_property_t *property, const char *id);
  std::map<int, std::string> entries_;
};

// Fills a table from the registered encoder types: "ffmpeg_aac" first, then every other AAC
// type, then "mf_aac" (left out above 2 channels), "libfdk_aac" and "CoreAudio_AAC"; a later
// entry for a bitrate replaces an earlier one.
AacBitrateTable PopulateAACBitrates(int channels, uint32_t sample_rate);
// The process's table, filled once on first use from libobs's audio settings.
const AacBitrateTable &AACBitrateMap();
int FindClosestAACBitrate(int requested);
const char *LookupAACEncoder(int bitrate);

// Channels of a speaker layout (0 for an unknown one).
int ChannelsOf(enum speaker_layout layout);

// A JSON file of the current profile's folder as settings (empty settings when anything fails).
obs_data_t *LoadProfileJsonFile(const char *file);
bool EncoderTypeExists(const char *id);

} // namespace quintar::rc
