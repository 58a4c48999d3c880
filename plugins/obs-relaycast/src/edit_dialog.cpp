/*
 * A Qt dialog that edits one streaming target's config: name, RTMP server, key and login, its own
 * or OBS's video and audio encoders with their numbers, mixer and sync start. The constructor
 * builds the widgets, fills the encoder lists from libobs, loads config into the controls and only
 * then wires the signals. config is a working copy: SaveConfig writes the controls into it and
 * GetConfig hands it back. An encoder item with empty data means "same as OBS"; it disables the
 * matching number fields, and SaveConfig then leaves their stored values alone.
 */
#include "edit_dialog.hpp"

#include <obs.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>

#include <cctype>
#include <charconv>
#include <cmath>

namespace quintar::rc {

// Asks libobs for encoder type ids by index until it reports no more, keeping those whose codec
// matches exactly. The match is case-sensitive, so "h264" and "AAC" must be spelled as libobs
// spells them. A null codec gives an empty list.
QStringList GetEncoderIdsByCodec(const char *codec)
{
  QStringList ids;
  if (!codec)
    return ids;
  const char *type = nullptr;
  for (size_t i = 0; obs_enum_encoder_types(i, &type); ++i) {
    const char *type_codec = type ? obs_get_encoder_codec(type) : nullptr;
    if (type_codec && strcmp(type_codec, codec) == 0)
      ids << QString::fromUtf8(type);
  }
  return ids;
}

// Reads the number at the start of text and ignores whatever follows. "  2500 kbps" gives 2500,
// "-1.5e3x" gives -1500, ".5" gives 0.5, "1e" gives 1 because the bare e is dropped, and "abc",
// "+" and "1e999" give nothing. The sign is handled here and from_chars gets only the unsigned
// body, because from_chars does not take a leading '+'.
std::optional<double> ParseLeadingNumber(const std::string &text)
{
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t body = i;
  // A hexadecimal form is no decimal number (rather than the 0 in front of its x).
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
    return std::nullopt;
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
    ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
      ++i, ++digits;
  }
  // digits counts both sides of the point, so "." alone or "-" alone is rejected.
  if (digits == 0)
    return std::nullopt;
  // An exponent counts only with at least one digit.
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-'))
      ++j;
    if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])))
        ++j;
      i = j;
    }
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data() + body, text.data() + i, value);
  // from_chars must use up exactly the span scanned above. An out-of-range value sets ec and gives
  // nothing.
  if (ec != std::errc() || end != text.data() + i || !std::isfinite(value))
    return std::nullopt;
  return negative ? -value : value;
}

namespace {

class EditOutputWidgetImpl final : public EditOutputWidget {
public:
  EditOutputWidgetImpl(const TargetConfig &record, QWidget *parent);

  TargetConfig GetConfig() const override { return config; }

private:
  void LoadConfig();
  void SaveConfig();
  void FillEncoderCombos();
  void UpdateControls();
  void ShowMoreSettings(bool show);
  void OnEncoderChanged();
  void OnMoreClicked();
  void SaveNumber(QLineEdit *edit, const char *key);
  QLineEdit *MakeEdit();

  // The working copy of the target, starting as the record passed in.
  TargetConfig config;
  QLineEdit *nameEdit = nullptr;
  QLineEdit *serverEdit = nullptr;
  QLineEdit *keyEdit = nullptr;
  QLineEdit *userEdit = nullptr;
  QLineEdit *passwordEdit = nullptr;
  QComboBox *videoEncoderCombo = nullptr;
  QLineEdit *videoBitrateEdit = nullptr;
  QLineEdit *keyframeEdit = nullptr;
  QLineEdit *bframesEdit = nullptr;
  QLineEdit *resolutionEdit = nullptr;
  QLabel *cpuNoticeLabel = nullptr;
  QComboBox *audioEncoderCombo = nullptr;
  QLineEdit *audioBitrateEdit = nullptr;
  QComboBox *mixerCombo = nullptr;
  QCheckBox *syncStartCheck = nullptr;
  QGridLayout *settingsRowLayout = nullptr;
  QGridLayout *credentialsRowLayout = nullptr;
  QPushButton *moreButton = nullptr;
  QGridLayout *mainLayout = nullptr;
  // The extra settings start hidden.
  bool moreShown = false;
};

QLabel *Label(const char *key, QWidget *parent)
{
  return new QLabel(QText(key), parent);
}

// An edit beside its unit label.
QHBoxLayout *WithUnit(QLineEdit *edit, QLabel *unit)
{
  auto *row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(edit, 1);
  row->addWidget(unit, 0);
  return row;
}

// QLayout has no visibility of its own, so this walks down to the widgets, nested layouts
// included. Group boxes are hidden as whole widgets. Spacer items are skipped.
void SetLayoutVisible(QLayout *layout, bool visible)
{
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem *item = layout->itemAt(i);
    if (QWidget *widget = item->widget())
      widget->setVisible(visible);
    else if (QLayout *child = item->layout())
      SetLayoutVisible(child, visible);
  }
}

// When nothing matches, the combo keeps its current item, which after filling is the first, "same
// as OBS" entry.
void SelectByData(QComboBox *combo, const QString &data)
{
  const int index = combo->findData(data);
  if (index >= 0)
    combo->setCurrentIndex(index);
}

EditOutputWidgetImpl::EditOutputWidgetImpl(const TargetConfig &record, QWidget *parent)
    : QDialog(parent), config(record)
{
  setWindowTitle(QText("StreamingSettings"));

  mainLayout = new QGridLayout(this);
  mainLayout->setColumnStretch(0, 0);
  // Labels keep their width and the fields take the extra space.
  mainLayout->setColumnStretch(1, 1);
  nameEdit = MakeEdit();
  serverEdit = MakeEdit();
  keyEdit = MakeEdit();
  mainLayout->addWidget(Label("StreamingName", this), 0, 0);
  mainLayout->addWidget(nameEdit, 0, 1);
  mainLayout->addWidget(Label("StreamingServer", this), 1, 0);
  mainLayout->addWidget(serverEdit, 1, 1);
  mainLayout->addWidget(Label("StreamingKey", this), 2, 0);
  mainLayout->addWidget(keyEdit, 2, 1);

  credentialsRowLayout = new QGridLayout();
  credentialsRowLayout->setColumnStretch(0, 0);
  credentialsRowLayout->setColumnStretch(1, 1);
  credentialsRowLayout->setColumnStretch(2, 0);
  credentialsRowLayout->setColumnStretch(3, 1);
  userEdit = MakeEdit();
  passwordEdit = MakeEdit();
  userEdit->setPlaceholderText(QText("UsuallyNoNeed"));
  passwordEdit->setPlaceholderText(QText("UsuallyNoNeed"));
  passwordEdit->setEchoMode(QLineEdit::Password);
  credentialsRowLayout->addWidget(Label("StreamingUser", this), 0, 0);
  credentialsRowLayout->addWidget(userEdit, 0, 1);
  credentialsRowLayout->addWidget(Label("StreamingPassword", this), 0, 2);
  credentialsRowLayout->addWidget(passwordEdit, 0, 3);
  mainLayout->addLayout(credentialsRowLayout, 3, 0, 1, 2);

  settingsRowLayout = new QGridLayout();
  settingsRowLayout->setColumnStretch(0, 1);
  settingsRowLayout->setColumnStretch(1, 1);
  auto *videoGroup = new QGroupBox(QText("VideoSettings"), this);
  auto *audioGroup = new QGroupBox(QText("AudioSettings"), this);
  auto *otherGroup = new QGroupBox(QText("OtherSettings"), this);
  // The video group spans two rows on the left; audio sits above the other settings on the right.
  settingsRowLayout->addWidget(videoGroup, 0, 0, 2, 1);
  settingsRowLayout->addWidget(audioGroup, 0, 1);
  settingsRowLayout->addWidget(otherGroup, 1, 1);
  mainLayout->addLayout(settingsRowLayout, 4, 0, 1, 2);

  auto *video = new QGridLayout(videoGroup);
  videoEncoderCombo = new QComboBox(videoGroup);
  resolutionEdit = MakeEdit();
  resolutionEdit->setPlaceholderText(QText("SameAsOBSNow"));
  videoBitrateEdit = MakeEdit();
  keyframeEdit = MakeEdit();
  bframesEdit = MakeEdit();
  // Only a placeholder until LoadConfig writes the stored or default count.
  bframesEdit->setText(QStringLiteral("2"));
  cpuNoticeLabel = new QLabel(QText("Notice.CPUPower"), videoGroup);
  cpuNoticeLabel->setWordWrap(true);
  cpuNoticeLabel->setStyleSheet(QStringLiteral("background-color: rgb(255,255,0); color: rgb(0,0,0)"));
  video->addWidget(Label("Encoder", videoGroup), 0, 0);
  video->addWidget(videoEncoderCombo, 0, 1);
  video->addWidget(Label("VideoResolution", videoGroup), 1, 0);
  video->addWidget(resolutionEdit, 1, 1);
  video->addWidget(Label("Bitrate", videoGroup), 2, 0);
  video->addLayout(WithUnit(videoBitrateEdit, new QLabel(QStringLiteral("kbps"), videoGroup)), 2, 1);
  video->addWidget(Label("KeyFrame", videoGroup), 3, 0);
  video->addLayout(WithUnit(keyframeEdit, Label("UnitSecond", videoGroup)), 3, 1);
  video->addWidget(Label("BFrames", videoGroup), 4, 0);
  video->addWidget(bframesEdit, 4, 1);
  video->addWidget(cpuNoticeLabel, 5, 0, 1, 2);
  // An empty, stretching last row pushes the video controls to the top when the group is taller
  // than they need.
  video->addWidget(new QWidget(videoGroup), 6, 0);
  video->setRowStretch(6, 1);

  auto *audio = new QGridLayout(audioGroup);
  audioEncoderCombo = new QComboBox(audioGroup);
  audioBitrateEdit = MakeEdit();
  mixerCombo = new QComboBox(audioGroup);
  for (unsigned i = 0; i < kMixerCount; ++i)
    mixerCombo->addItem(QString::number(i + 1), QVariant(i));
  audio->addWidget(Label("Encoder", audioGroup), 0, 0);
  audio->addWidget(audioEncoderCombo, 0, 1);
  audio->addWidget(Label("Bitrate", audioGroup), 1, 0);
  audio->addLayout(WithUnit(audioBitrateEdit, Label("kbps", audioGroup)), 1, 1);
  audio->addWidget(Label("AudioMixerID", audioGroup), 2, 0);
  audio->addWidget(mixerCombo, 2, 1);

  auto *other = new QGridLayout(otherGroup);
  syncStartCheck = new QCheckBox(QText("SyncStart"), otherGroup);
  other->addWidget(syncStartCheck, 0, 0);

  moreButton = new QPushButton(QText("MoreSetting"), this);
  mainLayout->addWidget(moreButton, 5, 0, 1, 2, Qt::AlignHCenter);
  auto *okButton = new QPushButton(QText("OK"), this);
  mainLayout->addWidget(okButton, 6, 0, 1, 2);

  // Names for tests and style sheets.
  const std::pair<QWidget *, const char *> names[] = {{nameEdit, "nameEdit"},
                                                      {serverEdit, "serverEdit"},
                                                      {keyEdit, "keyEdit"},
                                                      {userEdit, "userEdit"},
                                                      {passwordEdit, "passwordEdit"},
                                                      {videoEncoderCombo, "videoEncoderCombo"},
                                                      {videoBitrateEdit, "videoBitrateEdit"},
                                                      {keyframeEdit, "keyframeEdit"},
                                                      {bframesEdit, "bframesEdit"},
                                                      {resolutionEdit, "resolutionEdit"},
                                                      {cpuNoticeLabel, "cpuNoticeLabel"},
                                                      {audioEncoderCombo, "audioEncoderCombo"},
                                                      {audioBitrateEdit, "audioBitrateEdit"},
                                                      {mixerCombo, "mixerCombo"},
                                                      {syncStartCheck, "syncStartCheck"},
                                                      {moreButton, "moreButton"},
                                                      {okButton, "okButton"}};
  for (const auto &[widget, name] : names)
    widget->setObjectName(QLatin1String(name));

  ShowMoreSettings(moreShown);
  // Qt does not size a top-level dialog below its layout's minimum, so in effect this fixes the
  // width at 540.
  resize(540, 100);

  FillEncoderCombos();
  LoadConfig();
  // Connected only now: filling and loading must not trigger the change step.
  connect(videoEncoderCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { OnEncoderChanged(); });
  connect(audioEncoderCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          [this](int) { OnEncoderChanged(); });
  UpdateControls();

  connect(moreButton, &QPushButton::clicked, this, [this]() { OnMoreClicked(); });
  // The config is saved before the dialog closes, so the caller can read it from GetConfig after
  // exec.
  connect(okButton, &QPushButton::clicked, this, [this]() {
    SaveConfig();
    done(QDialog::Accepted);
  });
}

QLineEdit *EditOutputWidgetImpl::MakeEdit()
{
  return new QLineEdit(this);
}

void EditOutputWidgetImpl::FillEncoderCombos()
{
  // The empty QString data marks the "same as OBS" choice, which UpdateControls tests for.
  videoEncoderCombo->addItem(QText("SameAsOBS"), QString());
  for (const QString &id : GetEncoderIdsByCodec("h264"))
    videoEncoderCombo->addItem(QString::fromUtf8(obs_encoder_get_display_name(id.toUtf8().constData())), id);
  audioEncoderCombo->addItem(QText("SameAsOBS"), QString());
  for (const QString &id : GetEncoderIdsByCodec("AAC"))
    audioEncoderCombo->addItem(QString::fromUtf8(obs_encoder_get_display_name(id.toUtf8().constData())), id);
}

void EditOutputWidgetImpl::LoadConfig()
{
  nameEdit->setText(JsonGetString(config, key::kName, QText("NewStreaming")));
  syncStartCheck->setChecked(JsonGetBool(config, key::kSyncStart, false));
  const std::pair<QLineEdit *, const char *> texts[] = {{serverEdit, key::kRtmpPath},
                                                        {keyEdit, key::kRtmpKey},
                                                        {userEdit, key::kRtmpUser},
                                                        {passwordEdit, key::kRtmpPass}};
  // A stored value that is not a string leaves the edit's text as it was.
  for (const auto &[edit, name] : texts)
    if (config.value(QLatin1String(name)).isString())
      edit->setText(config.value(QLatin1String(name)).toString());
  if (config.value(QLatin1String(key::kVideoEncoder)).isString())
    SelectByData(videoEncoderCombo, config.value(QLatin1String(key::kVideoEncoder)).toString());
  // Missing or non-numeric values fall back to the kDefault constants, as far as JsonGetInt does.
  videoBitrateEdit->setText(QString::number(JsonGetInt(config, key::kVideoBitrate, kDefaultVideoBitrate)));
  keyframeEdit->setText(QString::number(JsonGetInt(config, key::kKeyframeSec, kDefaultKeyframeSec)));
  bframesEdit->setText(QString::number(JsonGetInt(config, key::kBFrames, kDefaultBFrames)));
  resolutionEdit->setText(JsonGetString(config, key::kResolution));
  if (config.value(QLatin1String(key::kAudioEncoder)).isString())
    SelectByData(audioEncoderCombo, config.value(QLatin1String(key::kAudioEncoder)).toString());
  audioBitrateEdit->setText(QString::number(JsonGetInt(config, key::kAudioBitrate, kDefaultAudioBitrate)));
  // Only a stored number selects a mixer. Negative or unlisted values pick index 0, the first
  // mixer. A stored 2 selects the item "3".
  if (config.value(QLatin1String(key::kAudioMixer)).isDouble()) {
    const int mixer = JsonGetInt(config, key::kAudioMixer, 0);
    const int index = mixer >= 0 ? mixerCombo->findData(QVariant(static_cast<unsigned>(mixer))) : -1;
    mixerCombo->setCurrentIndex(index >= 0 ? index : 0);
  }
}

void EditOutputWidgetImpl::UpdateControls()
{
  // An empty combo (index -1) counts as using its own encoder.
  const bool shared_video =
      videoEncoderCombo->currentIndex() >= 0 && videoEncoderCombo->currentData().toString().isEmpty();
  for (QLineEdit *edit : {videoBitrateEdit, resolutionEdit, keyframeEdit, bframesEdit}) {
    // Shows "same as OBS" text over the number. LoadConfig puts the stored number back when the
    // encoder changes.
    if (shared_video)
      edit->setText(QText("SameAsOBS"));
    edit->setEnabled(!shared_video);
  }
  // The CPU notice shows only when the target encodes video itself.
  cpuNoticeLabel->setVisible(!shared_video);

  const bool shared_audio =
      audioEncoderCombo->currentIndex() >= 0 && audioEncoderCombo->currentData().toString().isEmpty();
  if (shared_audio)
    audioBitrateEdit->setText(QText("SameAsOBS"));
  audioBitrateEdit->setEnabled(!shared_audio);
  mixerCombo->setEnabled(!shared_audio);
}

// Disabled edits and text with no leading number leave the stored value as it was. "3000kbps"
// stores 3000.0.
void EditOutputWidgetImpl::SaveNumber(QLineEdit *edit, const char *name)
{
  if (!edit->isEnabled())
    return;
  if (std::optional<double> value = ParseLeadingNumber(edit->text().toStdString()))
    config.insert(QLatin1String(name), *value);
}

void EditOutputWidgetImpl::SaveConfig()
{
  if (JsonGetString(config, key::kId).isEmpty())
    config.insert(QLatin1String(key::kId), NewUuid());
  config.insert(QLatin1String(key::kName), nameEdit->text());
  config.insert(QLatin1String(key::kSyncStart), syncStartCheck->isChecked());
  config.insert(QLatin1String(key::kRtmpPath), serverEdit->text());
  config.insert(QLatin1String(key::kRtmpKey), keyEdit->text());
  config.insert(QLatin1String(key::kRtmpUser), userEdit->text());
  config.insert(QLatin1String(key::kRtmpPass), passwordEdit->text());
  // An empty encoder id is stored too; it means the target uses OBS's encoder.
  config.insert(QLatin1String(key::kVideoEncoder), videoEncoderCombo->currentData().toString());
  config.insert(QLatin1String(key::kAudioEncoder), audioEncoderCombo->currentData().toString());
  SaveNumber(videoBitrateEdit, key::kVideoBitrate);
  SaveNumber(keyframeEdit, key::kKeyframeSec);
  SaveNumber(bframesEdit, key::kBFrames);
  SaveNumber(audioBitrateEdit, key::kAudioBitrate);
  if (resolutionEdit->isEnabled())
    config.insert(QLatin1String(key::kResolution), resolutionEdit->text());
  if (mixerCombo->isEnabled())
    config.insert(QLatin1String(key::kAudioMixer), static_cast<double>(mixerCombo->currentData().toUInt()));
}

// Runs after the combo has already moved. Saving records the new encoder id while skipping
// disabled numbers, loading restores the stored numbers, and updating masks them again if the
// choice is "same as OBS". Example: changing from "same as OBS" to x264 brings back the saved
// bitrate instead of the placeholder text. The reload selects the index that is already current,
// so no further change signal fires.
void EditOutputWidgetImpl::OnEncoderChanged()
{
  SaveConfig();
  LoadConfig();
  UpdateControls();
}

void EditOutputWidgetImpl::ShowMoreSettings(bool show)
{
  SetLayoutVisible(settingsRowLayout, show);
  SetLayoutVisible(credentialsRowLayout, show);
}

void EditOutputWidgetImpl::OnMoreClicked()
{
  moreShown = !moreShown;
  ShowMoreSettings(moreShown);
  moreButton->setText(QText(moreShown ? "LessSetting" : "MoreSetting"));
  // adjustSize shrinks or grows the dialog to fit the shown rows; the resize then brings the width
  // back to 540.
  adjustSize();
  resize(540, 100);
}

} // namespace

// Returns a new dialog owned by parent when parent is set; otherwise the caller must delete it.
EditOutputWidget *CreateEditOutputWidget(const TargetConfig &config, QWidget *parent)
{
  return new EditOutputWidgetImpl(config, parent);
}

} // namespace quintar::rc
