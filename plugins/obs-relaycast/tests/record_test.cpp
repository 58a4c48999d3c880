// The target record's readers, the resolution text, new ids and the dialog's number grammar.
#include "edit_dialog.hpp"
#include "target_config.hpp"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QRegularExpression>

#include <cmath>
#include <limits>

using namespace quintar::rc;

namespace {

// Parses JSON text into an object; text that is not a JSON object gives an empty object, so a case
// then reads as if every key were absent.
QJsonObject Record(const char *json)
{
  return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace

// JsonGetInt rounds halves away from zero (2.5 gives 3, -2.5 gives -3), clamps numbers outside int
// to INT_MAX or INT_MIN (1e12 gives INT_MAX), and returns the fallback 2000 for strings, booleans,
// null, infinity and NaN.
TEST(TargetRecord, IntegerReaderRoundsAndFallsBackOnOtherTypes)
{
  struct Case {
    QJsonValue value;
    int expected;
  } cases[] = {
      {QJsonValue(4000), 4000},
      {QJsonValue(QStringLiteral("4000")), 2000}, // a string is no number
      {QJsonValue(2.5), 3},
      {QJsonValue(-2.5), -3},
      {QJsonValue(2.4), 2},
      {QJsonValue(true), 2000},
      {QJsonValue(QJsonValue::Null), 2000},
      {QJsonValue(1e12), std::numeric_limits<int>::max()},
      {QJsonValue(-1e12), std::numeric_limits<int>::min()},
      {QJsonValue(std::numeric_limits<double>::infinity()), 2000},
      {QJsonValue(std::nan("")), 2000},
  };
  // Each case puts one value under the bitrate key; the compact JSON streamed after the check
  // names the failing case.
  for (const Case &c : cases) {
    QJsonObject record;
    record.insert(QLatin1String(key::kVideoBitrate), c.value);
    EXPECT_EQ(JsonGetInt(record, key::kVideoBitrate, kDefaultVideoBitrate), c.expected)
        << QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
  }
  // An absent key gives the fallback as well.
  EXPECT_EQ(JsonGetInt(QJsonObject(), key::kVideoBitrate, kDefaultVideoBitrate), 2000);
}

// A value of the wrong JSON type gives the fallback even when it looks right: the number 7 is no
// name, null is no key, and the string "true" is no boolean.
TEST(TargetRecord, StringAndBoolReadersTakeOnlyTheirOwnType)
{
  const QJsonObject record = Record(R"({"name": 7, "rtmp-path": "rtmp://h/a", "syncstart": "true",
                                        "rtmp-key": null, "rtmp-user": "u"})");
  EXPECT_EQ(JsonGetString(record, key::kName, QStringLiteral("dflt")), QStringLiteral("dflt"));
  EXPECT_EQ(JsonGetString(record, key::kRtmpPath), QStringLiteral("rtmp://h/a"));
  EXPECT_EQ(JsonGetString(record, key::kRtmpKey, QStringLiteral("k")), QStringLiteral("k"));
  EXPECT_FALSE(JsonGetBool(record, key::kSyncStart, false));
  EXPECT_TRUE(JsonGetBool(Record(R"({"syncstart": true})"), key::kSyncStart, false));
  // JsonGetUtf8 returns a std::string, so it is compared with a plain literal.
  EXPECT_EQ(JsonGetUtf8(record, key::kRtmpUser), "u");
}

TEST(TargetRecord, AudioMixer)
{
  const std::pair<QJsonValue, int> cases[] = {
      {QJsonValue(2.6), 3}, {QJsonValue(5), 5},   {QJsonValue(7), 0},    {QJsonValue(-1), 0},
      {QJsonValue(6), 0},   {QJsonValue("3"), 0}, {QJsonValue(-0.4), 0}, {QJsonValue(5.4), 5}};
  for (const auto &[value, expected] : cases)
    EXPECT_EQ(AudioMixerOf(QJsonObject({{"a-mixer", value}})), expected)
        << value.toVariant().toString().toStdString();
  EXPECT_EQ(AudioMixerOf(QJsonObject()), 0);
}

// ParseResolution allows spaces and tabs around both numbers and the lower-case x, and takes at
// most five digits each (99999 passes, 123456 fails). It rejects a sign, an upper-case X, another
// separator and any trailing text.
TEST(TargetRecord, ResolutionText)
{
  struct Case {
    const char *text;
    bool ok;
    int width, height;
  } cases[] = {
      {"1920x1080", true, 1920, 1080},
      {"  1920 \t x  1080  ", true, 1920, 1080},
      {"99999x1", true, 99999, 1},
      {"0x0", true, 0, 0}, // matches; the target then keeps the canvas size
      {"1920*1080", false, 0, 0},
      {"1920X1080", false, 0, 0},
      {"", false, 0, 0},
      {"123456x10", false, 0, 0},
      {"1920x1080p", false, 0, 0},
      {"-1920x1080", false, 0, 0},
  };
  for (const Case &c : cases) {
    // -7 is something the parser never writes, so a successful case proves that both outputs were
    // set; after a failure the outputs are not checked.
    int w = -7, h = -7;
    EXPECT_EQ(ParseResolution(QString::fromUtf8(c.text), w, h), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(w, c.width) << c.text;
      EXPECT_EQ(h, c.height) << c.text;
    }
  }
}

// The form needs lower-case hex in 8-4-4-4-12 groups with nothing around them, so braces or upper
// case fail; two calls in a row must differ.
TEST(TargetRecord, NewIdsAreBareLowerCaseUuids)
{
  static const QRegularExpression form(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
  const QString a = NewUuid();
  const QString b = NewUuid();
  EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
  EXPECT_EQ(a.size(), 36);
  EXPECT_NE(a, b);
}

// ParseLeadingNumber reads an optional sign and decimal digits with an optional fraction from the
// start of the text, after leading spaces, and ignores what follows. An exponent counts only when
// digits follow it, so "3e+" gives 3. Hexadecimal, inf, nan, a lone sign or dot, and values
// outside a double give no value.
TEST(TargetRecord, NumberFieldGrammar)
{
  struct Case {
    const char *text;
    bool ok;
    double value;
  } cases[] = {
      {"4500kbps", true, 4500}, {"  2.5", true, 2.5}, {"-3", true, -3},
      {"+7", true, 7},          {".5", true, 0.5},    {"5.", true, 5},
      {"1e3x", true, 1000},     {"2e", true, 2},    // no exponent digits: the number ends before the e
      {"3e+", true, 3},         {"0x10", false, 0}, // hexadecimal is no number, not the 0 in front of its x
      {"-0X1p3", false, 0},     {"10x", true, 10},    {"abc", false, 0},
      {"", false, 0},           {"-", false, 0},      {".", false, 0},
      {"inf", false, 0},        {"nan", false, 0},    {"Infinity", false, 0},
      {"1e400", false, 0}, // out of range
  };
  for (const Case &c : cases) {
    const auto value = ParseLeadingNumber(c.text);
    EXPECT_EQ(value.has_value(), c.ok) << c.text;
    // Both conditions guard the dereference: when has_value disagrees with the case, the empty
    // optional is never read.
    if (c.ok && value) {
      EXPECT_DOUBLE_EQ(*value, c.value) << c.text;
    }
  }
}
