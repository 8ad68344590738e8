// Copyright (c) ZORV framework developers. All rights reserved.
//
// Library-internal: the rolling file appender that properties files name
// "Kyb::RollingFileAppender".
#pragma once

#include <log4qt/rollingfileappender.h>

#include <QString>

namespace ZORV {

/// A Log4Qt rolling file appender whose file can be imposed by the program:
/// a non-empty name set with setKybLogfileName() replaces the File option of
/// every appender of this class each time Log4Qt activates its options (a
/// relative one is taken as a relative File: in a watched file, at every
/// re-read, against the working directory in which the watch began).
class KybRollingFileAppender : public Log4Qt::RollingFileAppender
{
    Q_OBJECT

public:
    KybRollingFileAppender();

    void activateOptions() override;

    /// Set once, before the first configuration.
    static void setKybLogfileName(const QString& kybLogfileName);

private:
    static QString m_kybLogfileName;
};

} // namespace ZORV
