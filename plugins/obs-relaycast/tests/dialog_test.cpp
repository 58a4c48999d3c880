// The edit dialog on the offscreen platform, with the encoders of Debian's obs-x264 and
// obs-ffmpeg and the fake types.
#include "edit_dialog.hpp"
#include "support.hpp"

#include "castkit/testing/qt_app.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>

using namespace quintar::rc;

namespace {

// Each test builds its own dialog from a record with no parent, and the unique_ptr destroys it
// when the helper goes out of scope, so no widget state carries from one case to the next.
class Dialog {
public:
  explicit Dialog(const TargetConfig &config = {}) : dialog(CreateEditOutputWidget(config, nullptr)) {}

  // EXPECT_NE only records a failure that names the missing widget; the function still returns
  // whatever findChild gave, so a wrong object name shows up as a named failure.
  template <typename T> T *get(const char *name) const
  {
    T *widget = dialog->findChild<T *>(QLatin1String(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QLineEdit *edit(const char *name) const { return get<QLineEdit>(name); }
  QComboBox *combo(const char *name) const { return get<QComboBox>(name); }
  // Selects by item data, not by shown text, so an empty id picks the shared "SameAsOBS" item.
  // ASSERT_GE in a void helper returns only from this helper, so the test goes on after an id that
  // is not offered.
  void choose(const char *combo_name, const QString &id) const
  {
    QComboBox *box = combo(combo_name);
    const int index = box->findData(id);
    ASSERT_GE(index, 0) << id.toStdString();
    box->setCurrentIndex(index);
  }
  // Clicking OK must accept the dialog. The record is read afterwards either way, so a click that
  // does not accept is reported only by the EXPECT.
  TargetConfig ok() const
  {
    get<QPushButton>("okButton")->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    return dialog->GetConfig();
  }

  std::unique_ptr<EditOutputWidget> dialog;
};

// Sorting makes the comparison with a fixed list independent of the order in which the record
// holds its keys.
QStringList Keys(const TargetConfig &config)
{
  QStringList keys = config.keys();
  keys.sort();
  return keys;
}

} // namespace

// Only exact codec matches are listed. "h264" gives the video ids, including the fake jim_nvenc
// type, and "AAC" gives the audio ids. Lower-case "aac" and a null codec both give empty lists.
TEST(EditDialog, EncoderListsFollowTheCodec)
{
  const QStringList video = GetEncoderIdsByCodec("h264");
  EXPECT_TRUE(video.contains("obs_x264"));
  EXPECT_TRUE(video.contains("jim_nvenc"));
  EXPECT_FALSE(video.contains("ffmpeg_aac"));
  const QStringList audio = GetEncoderIdsByCodec("AAC");
  EXPECT_TRUE(audio.contains("ffmpeg_aac"));
  EXPECT_TRUE(audio.contains("mf_aac"));
  EXPECT_TRUE(GetEncoderIdsByCodec("aac").isEmpty()); // the codec is compared with case
  EXPECT_TRUE(GetEncoderIdsByCodec(nullptr).isEmpty());
}

TEST(EditDialog, EmptyRecordOpensSharedAndWritesOnlyTheConnectionKeys)
{
  // Makes sure a QApplication exists before the first widget is built.
  castkit::testing::qt_app();
  Dialog d;
  EXPECT_EQ(d.edit("nameEdit")->text(), "NewStreaming");
  EXPECT_EQ(d.edit("serverEdit")->text(), "");
  EXPECT_EQ(d.combo("videoEncoderCombo")->currentText(), "SameAsOBS");
  EXPECT_EQ(d.combo("audioEncoderCombo")->currentText(), "SameAsOBS");
  // While an encoder is shared, each per-encoder field shows the placeholder and cannot be edited.
  for (const char *name :
       {"videoBitrateEdit", "keyframeEdit", "bframesEdit", "resolutionEdit", "audioBitrateEdit"}) {
    EXPECT_EQ(d.edit(name)->text(), "SameAsOBS") << name;
    EXPECT_FALSE(d.edit(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(d.combo("mixerCombo")->isEnabled());
  EXPECT_EQ(d.combo("mixerCombo")->currentText(), "1");
  EXPECT_TRUE(d.get<QLabel>("cpuNoticeLabel")->isHidden());
  EXPECT_TRUE(d.edit("userEdit")->isHidden()); // compact form
  EXPECT_EQ(d.edit("passwordEdit")->echoMode(), QLineEdit::Password);

  // With both encoders shared, saving writes only the identity and connection keys plus the two
  // encoder keys with empty ids. No bitrate, keyframe or mixer key appears.
  const TargetConfig saved = d.ok();
  EXPECT_EQ(Keys(saved), QStringList({"a-enc", "id", "name", "rtmp-key", "rtmp-pass", "rtmp-path",
                                      "rtmp-user", "syncstart", "v-enc"}));
  // The id is a fresh UUID from NewUuid: 36 characters without braces.
  EXPECT_EQ(saved["id"].toString().size(), 36);
  EXPECT_EQ(saved["name"].toString(), "NewStreaming");
  EXPECT_EQ(saved["syncstart"], QJsonValue(false));
  EXPECT_EQ(saved["v-enc"], QJsonValue(""));
  EXPECT_EQ(saved["rtmp-path"], QJsonValue(""));
}

// Choosing an encoder of its own enables the video fields and fills them with the defaults from
// target_config (2000, 3, 2). Resolution has no default, so it stays blank.
TEST(EditDialog, ChoosingAnOwnVideoEncoderFillsDefaultsAndShowsTheCpuNotice)
{
  Dialog d;
  d.choose("videoEncoderCombo", "obs_x264");
  EXPECT_EQ(d.edit("videoBitrateEdit")->text(), "2000");
  EXPECT_EQ(d.edit("keyframeEdit")->text(), "3");
  EXPECT_EQ(d.edit("bframesEdit")->text(), "2");
  EXPECT_EQ(d.edit("resolutionEdit")->text(), "");
  EXPECT_TRUE(d.edit("videoBitrateEdit")->isEnabled());
  EXPECT_FALSE(d.get<QLabel>("cpuNoticeLabel")->isHidden());
  EXPECT_FALSE(d.edit("audioBitrateEdit")->isEnabled()); // audio still shared

  // The encoder change already wrote an id and the connection keys into the dialog's copy.
  d.edit("videoBitrateEdit")->setText("5000");
  d.edit("resolutionEdit")->setText("1280x720");
  // Going back to the shared item only swaps the texts for the placeholder. The values typed
  // before survive, as the re-selection below shows.
  d.choose("videoEncoderCombo", "");
  EXPECT_EQ(d.edit("videoBitrateEdit")->text(), "SameAsOBS");
  d.choose("videoEncoderCombo", "obs_x264");
  EXPECT_EQ(d.edit("videoBitrateEdit")->text(), "5000"); // kept in the dialog's copy
  const TargetConfig saved = d.ok();
  EXPECT_EQ(saved["v-enc"].toString(), "obs_x264");
  EXPECT_EQ(saved["v-bitrate"].toDouble(), 5000);
  EXPECT_EQ(saved["v-resolution"].toString(), "1280x720");
  EXPECT_EQ(saved["v-keyframe-sec"].toDouble(), 3);
  // Audio was never given an encoder of its own, so no audio bitrate is saved.
  EXPECT_FALSE(saved.contains("a-bitrate"));
}

// The leading number is taken and trailing text is ignored ("4500kbps" gives 4500). Decimals and
// leading blanks are kept. Text with no number, overflow such as 1e400, inf, nan, hex and empty
// text all leave the loaded 1234 in place.
TEST(EditDialog, NumberFieldsFollowTheGrammar)
{
  struct Case {
    const char *text;
    QJsonValue expected;
  } cases[] = {
      {"4500kbps", 4500.0}, {"2.5", 2.5},    {"  -7", -7.0},   {"abc", 1234.0}, {"1e400", 1234.0},
      {"inf", 1234.0},      {"nan", 1234.0}, {"0x10", 1234.0}, {"", 1234.0},
  };
  for (const Case &c : cases) {
    // The stored id "keep" checks that saving an existing record never replaces its id.
    Dialog d(TargetConfig({{"v-enc", "obs_x264"}, {"v-bitrate", 1234}, {"id", "keep"}}));
    d.edit("videoBitrateEdit")->setText(QString::fromUtf8(c.text));
    const TargetConfig saved = d.ok();
    // Comparing as QJsonValue keeps 2.5 a double rather than rounding it.
    EXPECT_EQ(saved["v-bitrate"], c.expected) << c.text;
    EXPECT_EQ(saved["id"].toString(), "keep");
  }
}

TEST(EditDialog, LoadRules)
{
  {
    Dialog d(TargetConfig({{"a-enc", "ffmpeg_aac"}, {"a-mixer", 4}, {"platform", "yt"}, {"extra", 1}}));
    // Mixer index 4 is shown as "5"; the combo shows numbers counted from one.
    EXPECT_EQ(d.combo("mixerCombo")->currentText(), "5");
    EXPECT_TRUE(d.combo("mixerCombo")->isEnabled());
    // The audio encoder is set but the record has no "a-bitrate", so the field shows the default
    // 128.
    EXPECT_EQ(d.edit("audioBitrateEdit")->text(), "128");
    const TargetConfig saved = d.ok();
    EXPECT_EQ(saved["a-mixer"].toDouble(), 4);
    EXPECT_EQ(saved["platform"].toString(), "yt"); // keys the dialog does not own stay
    EXPECT_EQ(saved["extra"].toInt(), 1);
  }
  // Out-of-range indices fall back to mixer 0 as AudioMixerOf does, which the combo shows as "1".
  for (double mixer : {9.0, -1.0}) {
    Dialog d(TargetConfig({{"a-enc", "ffmpeg_aac"}, {"a-mixer", mixer}}));
    EXPECT_EQ(d.combo("mixerCombo")->currentText(), "1") << mixer;
  }
  {
    // An encoder that is not offered leaves the shared item; saving falls back to it.
    Dialog d(TargetConfig(
        {{"v-enc", "no_such_encoder"}, {"name", "Mine"}, {"rtmp-user", "u"}, {"syncstart", true}}));
    // Index 0 is the shared item, and saving writes its empty id in place of the unknown one.
    EXPECT_EQ(d.combo("videoEncoderCombo")->currentIndex(), 0);
    EXPECT_EQ(d.edit("nameEdit")->text(), "Mine");
    EXPECT_EQ(d.edit("userEdit")->text(), "u");
    EXPECT_TRUE(d.get<QCheckBox>("syncStartCheck")->isChecked());
    EXPECT_EQ(d.ok()["v-enc"].toString(), "");
  }
}

// The button toggles between the compact and the full form. Its text always names the next state.
TEST(EditDialog, MoreShowsCredentialsAndGroups)
{
  Dialog d;
  auto *more = d.get<QPushButton>("moreButton");
  EXPECT_EQ(more->text(), "MoreSetting");
  more->click();
  EXPECT_FALSE(d.edit("userEdit")->isHidden());
  EXPECT_FALSE(d.combo("videoEncoderCombo")->parentWidget()->isHidden());
  EXPECT_EQ(more->text(), "LessSetting");
  more->click();
  EXPECT_TRUE(d.edit("userEdit")->isHidden());
  EXPECT_EQ(more->text(), "MoreSetting");
}

// exec blocks, so a zero-delay timer closes the dialog from inside its own event loop. Closing
// without OK yields Rejected.
TEST(EditDialog, ClosingWithoutOkRejects)
{
  Dialog d(TargetConfig({{"id", "a"}, {"name", "Before"}}));
  d.edit("nameEdit")->setText("After");
  d.choose("videoEncoderCombo", "obs_x264"); // writes into the dialog's own copy
  QTimer::singleShot(0, d.dialog.get(), [&] { d.dialog->close(); });
  EXPECT_EQ(d.dialog->exec(), QDialog::Rejected);
}
