// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/loggingevent.h"

#include "log4qt/logger.h"
#include "threadlocal_p.h"

#include <QDateTime>
#include <QThread>

#include <sys/syscall.h>
#include <unistd.h>

namespace Log4Qt {

namespace {
// Read during static initialization, so it holds the load time of the library; startTime() returns
// it, and %r subtracts it from each event's stamp.
const qint64 kStartTime = QDateTime::currentMSecsSinceEpoch();
const int kMetaTypeRegistration = qRegisterMetaType<Log4Qt::LoggingEvent>("Log4Qt::LoggingEvent");

// The thread id text of the calling thread, made once per thread.
struct ThreadIdText
{
    // Asks the kernel for the calling thread's id through the gettid system call; as the member
    // initializer of a per-thread object, it runs once in each thread that needs it.
    QString text = QString::number(static_cast<qint64>(::syscall(SYS_gettid)));
};

const QString& currentThreadIdText()
{
    return Internal::perThread<ThreadIdText>().text;
}
} // namespace

// The time stamp is taken at construction; level NULL and no logger make this an empty event.
LoggingEvent::LoggingEvent()
    : mLevel(Level::NULL_INT)
    , mLogger(nullptr)
    , mTimeStamp(QDateTime::currentMSecsSinceEpoch())
{
    (void)kMetaTypeRegistration;
    setThreadNameFromCurrentThread();
}

LoggingEvent::LoggingEvent(const Logger* logger, Level level, const QString& message)
    : mLevel(level)
    , mLogger(logger)
    , mMessage(message)
    , mTimeStamp(QDateTime::currentMSecsSinceEpoch())
{
    setThreadNameFromCurrentThread();
}

LoggingEvent::LoggingEvent(const Logger* logger, Level level, const QString& message, const MessageContext& context,
    const QString& categoryName)
    : mLevel(level)
    , mLogger(logger)
    , mMessage(message)
    , mCategoryName(categoryName)
    , mTimeStamp(QDateTime::currentMSecsSinceEpoch())
    , mContext(context)
{
    setThreadNameFromCurrentThread();
}

LoggingEvent::LoggingEvent(const Logger* logger, Level level, const QString& message, qint64 timeStamp)
    : mLevel(level)
    , mLogger(logger)
    , mMessage(message)
    , mTimeStamp(timeStamp)
{
    setThreadNameFromCurrentThread();
}

LoggingEvent::LoggingEvent(const QString& loggerName, Level level, const QString& message, qint64 timeStamp)
    : mLevel(level)
    , mLogger(nullptr)
    , mLoggerName(loggerName)
    , mMessage(message)
    , mTimeStamp(timeStamp)
{
    setThreadNameFromCurrentThread();
}

// Falls back to the numeric thread id when Qt reports no current thread or the thread's object
// name is empty, so every event carries a non-empty thread name.
void LoggingEvent::setThreadNameFromCurrentThread()
{
    QThread* thread = QThread::currentThread();
    if (thread)
        mThreadName = thread->objectName();
    if (mThreadName.isEmpty())
        mThreadName = currentThreadIdText();
}

QString LoggingEvent::loggerName() const
{
    // An event with a Logger reads the name from it on each call; only the constructor that takes
    // a name string fills mLoggerName.
    return mLogger ? mLogger->name() : mLoggerName;
}

QString LoggingEvent::toString() const
{
    return mLevel.toString() + QLatin1Char(':') + mMessage;
}

qint64 LoggingEvent::startTime()
{
    return kStartTime;
}

} // namespace Log4Qt
