#pragma once
// The record of one streaming target: a flat JSON object held as a QJsonObject. Every key may
// be missing; the typed readers below give the defaults then.

#include <QJsonObject>
#include <QString>

#include <string>

namespace quintar::rc {

using TargetConfig = QJsonObject;

namespace key {
inline constexpr char kId[] = "id";
inline constexpr char kName[] = "name";
inline constexpr char kSyncStart[] = "syncstart";
inline constexpr char kRtmpPath[] = "rtmp-path";
inline constexpr char kRtmpKey[] = "rtmp-key";
inline constexpr char kRtmpUser[] = "rtmp-user";
inline constexpr char kRtmpPass[] = "rtmp-pass";
inline constexpr char kVideoEncoder[] = "v-enc";
inline constexpr char kVideoBitrate[] = "v-bitrate";
inline constexpr char kKeyframeSec[] = "v-keyframe-sec";
inline constexpr char kBFrames[] = "v-bframes";
inline constexpr char kResolution[] = "v-resolution";
inline constexpr char kAudioEncoder[] = "a-enc";
inline constexpr char kAudioBitrate[] = "a-bitrate";
inline constexpr char kAudioMixer[] = "a-mixer";
inline constexpr char kPlatform[] = "platform";
inline constexpr char kModelName[] = "model_name";
} // namespace key

inline constexpr int kDefaultVideoBitrate = 2000;
inline constexpr int kDefaultKeyframeSec = 3;
inline constexpr int kDefaultBFrames = 2; // shown by the dialog; the encoder keeps its own otherwise
inline constexpr int kDefaultAudioBitrate = 128;
inline constexpr int kDefaultAudioMixer = 0;
inline constexpr int kMixerCount = 6;

// The number rounded to the nearest integer (halves away from zero) when the key holds a JSON
// number; the default otherwise. A number that is not finite gives the default; one beyond the
// range of int is clamped to it.
int JsonGetInt(const QJsonObject &record, const char *key, int def);
// The text when the key holds a JSON string; the default otherwise.
QString JsonGetString(const QJsonObject &record, const char *key, const QString &def = {});
std::string JsonGetUtf8(const QJsonObject &record, const char *key);
// The boolean when the key holds a JSON true or false; the default otherwise.
bool JsonGetBool(const QJsonObject &record, const char *key, bool def);

// "a-mixer" as a mixer index: 0 to 5, anything else (or nothing) 0.
int AudioMixerOf(const QJsonObject &record);

// "v-resolution": two decimal numbers of 1 to 5 digits joined by a lower-case x, blanks allowed
// around each part. True with both numbers when the whole text matches.
bool ParseResolution(const QString &text, int &width, int &height);

// A new target id: a random UUID as 36 lower-case characters, without braces.
QString NewUuid();

// The plug-in's localized text of a key (the key itself without a translation). The module
// installs OBS's lookup at load (set_module_text_lookup); until then every key shows itself.
const char *Text(const char *key);
QString QText(const char *key);

} // namespace quintar::rc
