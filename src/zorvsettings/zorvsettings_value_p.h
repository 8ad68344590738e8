// Copyright (c) ZORV framework developers. All rights reserved.
//
// How the settings library reads one value of a store. Private to the
// library's sources.
#pragma once

#include <QSettings>
#include <QStringList>
#include <QVariant>

namespace ZORV {

/// The value of @p key in @p store, or @p defaultValue when it is missing.
/// Qt's INI reader splits an unquoted value at its commas ("ab,cd" comes as
/// the list ab, cd), and such a list has no text of its own: it comes back as
/// its items joined by "," again. Qt has trimmed the white space around each
/// item and read quotes and escapes inside items, so "ab, cd" reads "ab,cd".
inline QVariant storedValue(const QSettings& store, const QString& key, const QVariant& defaultValue = QVariant())
{
    const QVariant value = store.value(key, defaultValue);
    const int type = value.typeId();
    if (type == QMetaType::QStringList || type == QMetaType::QVariantList)
        return value.toStringList().join(QLatin1Char(','));
    return value;
}

} // namespace ZORV
