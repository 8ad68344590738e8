// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/level.h"
#include "log4qt/log4qt.h"

#include <QHash>
#include <QMetaType>
#include <QString>

namespace Log4Qt {

class Logger;
namespace Internal {
struct EventAccess;
}

/// The source location of a logging statement. The texts are not copied:
/// they must outlive the event (string literals such as __FILE__ do).
struct LOG4QT_EXPORT MessageContext
{
    explicit MessageContext()
        : file(nullptr)
        , line(-1)
        , function(nullptr)
    { }
    explicit MessageContext(const char* fileName, int lineNumber, const char* functionName)
        : file(fileName)
        , line(lineNumber)
        , function(functionName)
    { }

    const char* file;
    int line; ///< -1 for none
    const char* function;
};

/// One logging event: level, logger, message, time stamp (ms since the epoch),
/// thread name and source location. Captured in the logging thread.
class LOG4QT_EXPORT LoggingEvent
{
public:
    LoggingEvent();
    LoggingEvent(const Logger* logger, Level level, const QString& message);
    LoggingEvent(const Logger* logger, Level level, const QString& message, const MessageContext& context,
        const QString& categoryName = QString());
    LoggingEvent(const Logger* logger, Level level, const QString& message, qint64 timeStamp);
    /// An event not tied to a Logger object (used for the configuration errors).
    LoggingEvent(const QString& loggerName, Level level, const QString& message, qint64 timeStamp);

    Level level() const { return mLevel; }
    const Logger* logger() const { return mLogger; }
    /// The logger's name; "root" for the root logger.
    QString loggerName() const;
    QString message() const { return mMessage; }
    qint64 timeStamp() const { return mTimeStamp; }
    QString threadName() const { return mThreadName; }
    MessageContext context() const { return mContext; }
    void setContext(const MessageContext& context) { mContext = context; }
    QString categoryName() const { return mCategoryName; }
    void setCategoryName(const QString& categoryName) { mCategoryName = categoryName; }

    /// The mapped diagnostic context; this library has none, so it is empty.
    QHash<QString, QString> properties() const { return {}; }
    QString ndc() const { return {}; }

    QString toString() const;

    /// Milliseconds since the epoch at which the library was loaded (the
    /// origin of %r and of %d{RELATIVE}).
    static qint64 startTime();

private:
    friend struct Internal::EventAccess;
    void setThreadNameFromCurrentThread();

    Level mLevel;
    const Logger* mLogger;
    QString mLoggerName; // only for events without a Logger
    QString mMessage;
    QString mThreadName;
    QString mCategoryName;
    qint64 mTimeStamp;
    MessageContext mContext;
};

} // namespace Log4Qt

Q_DECLARE_METATYPE(Log4Qt::LoggingEvent)
