// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/log4qt.h"

#include <QHash>
#include <QString>
#include <QStringList>

class QIODevice;
class QSettings;

namespace Log4Qt {

/// Java-style properties: a hash of texts with an optional chain of defaults.
/// load() reads the Java properties syntax: "#" or "!" comments, the key ends
/// at an unescaped blank, "=" or ":", a backslash at the end of a line
/// continues it, escapes \t \n \r \f \\ \uXXXX (other escaped characters stand
/// for themselves). Keys are case-sensitive. Input is UTF-8.
class LOG4QT_EXPORT Properties : public QHash<QString, QString>
{
public:
    Properties(Properties* defaultProperties = nullptr)
        : mDefaultProperties(defaultProperties)
    { }

    Properties* defaultProperties() const { return mDefaultProperties; }
    void setDefaultProperties(Properties* defaultProperties) { mDefaultProperties = defaultProperties; }

    /// The value of @p key, else of the defaults chain, else a null QString.
    QString property(const QString& key) const;
    QString property(const QString& key, const QString& defaultValue) const;
    /// The keys here and in the defaults chain, each once.
    QStringList propertyNames() const;
    void setProperty(const QString& key, const QString& value) { insert(key, value); }

    void load(QIODevice* device);
    /// As load(); problems of the syntax (a malformed \u escape) are added to
    /// @p errors. False when the device could not be read.
    bool load(QIODevice* device, QStringList* errors);
    /// Loads a text in properties syntax.
    void load(const QString& text, QStringList* errors = nullptr);
    /// Loads the keys of the current group of @p settings.
    void load(const QSettings& settings);

private:
    Properties* mDefaultProperties;
};

} // namespace Log4Qt
