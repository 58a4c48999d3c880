#pragma once
// The modal dialog that edits one target's record: name, server, key, optional credentials, the
// choice between the shared encoders and encoders of the target's own, the audio track and
// whether the target follows OBS's main stream. The form is built in code.

#include "target_config.hpp"

#include <QDialog>
#include <QStringList>

#include <optional>
#include <string>

class QWidget;

namespace quintar::rc {

class EditOutputWidget : public virtual QDialog {
public:
  ~EditOutputWidget() override = default;
  virtual TargetConfig GetConfig() const = 0;
};

// A new dialog; the caller runs exec() and deletes it.
EditOutputWidget *CreateEditOutputWidget(const TargetConfig &config, QWidget *parent);

// Every registered encoder type whose codec equals codec exactly, in libobs's order.
QStringList GetEncoderIdsByCodec(const char *codec);

// A numeric field's text: leading white space, then the longest leading part that forms a
// decimal number (sign, digits, point, exponent). Nothing when the text starts with no number
// or the number is out of range; "inf", "nan" and hexadecimal forms ("0x10") are no numbers.
std::optional<double> ParseLeadingNumber(const std::string &text);

} // namespace quintar::rc
