/*
 * Typed readers for JSON target records that fall back to defaults on missing or mistyped fields,
 * plus a resolution parser, UUID generation and localized-text lookups.
 */
#include "target_config.hpp"

#include "common/obs/module_text.hpp"
#include "common/util/saturating_cast.hpp"

#include <QJsonValue>
#include <QRegularExpression>
#include <QUuid>

#include <cmath>

namespace quintar::rc {

int JsonGetInt(const QJsonObject &record, const char *key, int def)
{
  const QJsonValue value = record.value(QLatin1String(key));
  // Missing keys and non-number values give def, and so do NaN or infinity. Finite numbers are
  // rounded by saturating_round.
  if (!value.isDouble())
    return def;
  const double number = value.toDouble();
  if (!std::isfinite(number))
    return def;
  return quintar::saturating_round<int>(number);
}

QString JsonGetString(const QJsonObject &record, const char *key, const QString &def)
{
  const QJsonValue value = record.value(QLatin1String(key));
  return value.isString() ? value.toString() : def;
}

std::string JsonGetUtf8(const QJsonObject &record, const char *key)
{
  // A missing or non-string field yields JsonGetString's default, converted to UTF-8.
  return JsonGetString(record, key).toStdString();
}

bool JsonGetBool(const QJsonObject &record, const char *key, bool def)
{
  const QJsonValue value = record.value(QLatin1String(key));
  return value.isBool() ? value.toBool() : def;
}

int AudioMixerOf(const QJsonObject &record)
{
  const int mixer = JsonGetInt(record, key::kAudioMixer, kDefaultAudioMixer);
  // An out-of-range value such as -1 gives 0, not the default mixer.
  return mixer >= 0 && mixer < kMixerCount ? mixer : 0;
}

bool ParseResolution(const QString &text, int &width, int &height)
{
  // \s and \d of the ECMAScript grammar: ASCII digits, the usual blanks.
  static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]{1,5})\\s*x\\s*([0-9]{1,5})\\s*$"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch())
    return false;
  // For " 1920 x 1080 " this gives 1920 and 1080. At most five digits each, so toInt cannot
  // overflow. Only a lowercase x matches, and on failure width and height are left untouched.
  width = match.captured(1).toInt();
  height = match.captured(2).toInt();
  return true;
}

QString NewUuid()
{
  QString text = QUuid::createUuid().toString();
  // QUuid's default text is wrapped in braces; stripping them leaves the bare 36-character form.
  text.remove(QLatin1Char('{')).remove(QLatin1Char('}'));
  return text.toLower();
}

const char *Text(const char *key)
{
  return module_text(key);
}

QString QText(const char *key)
{
  return QString::fromUtf8(Text(key));
}

} // namespace quintar::rc
