// Copyright (c) ZORV framework developers. All rights reserved.
//
// Names of files and entries between their bytes and Qt's text. Internal to
// the library; never installed.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace ZORV {
namespace Internal {

/// The text of a name's bytes, read as UTF-8. A leading U+FEFF is part of the
/// name and kept (QString::fromUtf8 and QFile::decodeName drop it, so their
/// text would name another file). *bValid, when given, tells whether the bytes
/// are valid UTF-8; each sequence that is none reads as U+FFFD.
inline QString nameFromBytes(QByteArrayView bytes, bool* bValid = nullptr)
{
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (bValid)
        *bValid = !decoder.hasError();
    return text;
}

/// Bytes of a name as text: printable ASCII as it is, every other byte as
/// \xNN, so that a name that is no valid UTF-8 can still be found by the reader.
inline QString escapedName(QByteArrayView raw)
{
    QString result;
    for (const char c : raw) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f)
            result += QLatin1Char(c);
        else
            result += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return result;
}

} // namespace Internal
} // namespace ZORV
