// The control-string notation of before/after strings and the strip set: "<" + a decimal number
// + ">" stands for the character with that code; everything else is copied. The result is
// single-byte (Latin-1) text for the wire.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace norvane {

struct ControlStringResult
{
    std::optional<QByteArray> bytes; // nullopt when the text cannot be translated
    QString error;                   // why, for the status line
};

// Translates the whole text or nothing: a "<" not followed by an integer and a ">" fails the
// translation, so a caller never puts half a string on the wire. Codes above 255 cannot be a
// single byte and fail too.
ControlStringResult translate_control_string(const QString &text);

// Text to the single-byte form of the wire: Latin-1, with "?" for characters it cannot show.
QByteArray toWireText(const QString &text);

} // namespace norvane
