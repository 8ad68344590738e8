// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/logmanager.h"

#include "forkhook_p.h"

#include "log4qt/hierarchy.h"
#include "log4qt/logger.h"

#include <atomic>
#include <mutex>

namespace Log4Qt {

namespace {
// The repository is never destroyed: loggers must stay valid during static
// destruction, when other libraries may still log.
Hierarchy* repository()
{
    static Hierarchy* const instance = new Hierarchy;
    return instance;
}

// Made at load, with the fork handlers of the repositories (see forkhook_p.h):
// a child forked while another thread made it would wait for it for ever.
const bool gRepositoryMade = (repository(), true);

Internal::BriefMutex gQtHandlerGuard;
QtMessageHandler gPreviousHandler = nullptr;
bool gHandleQtMessages = false;

void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Level level;
    switch (type) {
    case QtDebugMsg:
        level = Level::DEBUG_INT;
        break;
    case QtInfoMsg:
        level = Level::INFO_INT;
        break;
    case QtWarningMsg:
        level = Level::WARN_INT;
        break;
    case QtCriticalMsg:
        level = Level::ERROR_INT;
        break;
    case QtFatalMsg:
    default:
        level = Level::FATAL_INT;
        break;
    }
    LogManager::qtLogger()->logWithLocation(level, context.file, context.line, context.function, message);
}
} // namespace

LoggerRepository* LogManager::loggerRepository()
{
    return repository();
}

Logger* LogManager::rootLogger()
{
    return repository()->rootLogger();
}

Logger* LogManager::logger(const QString& name)
{
    return repository()->logger(name);
}

QList<Logger*> LogManager::loggers()
{
    return repository()->loggers();
}

bool LogManager::exists(const char* name)
{
    return repository()->exists(QString::fromUtf8(name));
}

bool LogManager::exists(const QString& name)
{
    return repository()->exists(name);
}

Level LogManager::threshold()
{
    return repository()->threshold();
}

void LogManager::setThreshold(Level level)
{
    repository()->setThreshold(level);
}

void LogManager::resetConfiguration()
{
    repository()->resetConfiguration();
}

void LogManager::shutdown()
{
    repository()->shutdown();
}

bool LogManager::handleQtMessages()
{
    std::lock_guard<Internal::BriefMutex> locker(gQtHandlerGuard);
    return gHandleQtMessages;
}

void LogManager::setHandleQtMessages(bool handleQtMessages)
{
    std::lock_guard<Internal::BriefMutex> locker(gQtHandlerGuard);
    if (handleQtMessages == gHandleQtMessages)
        return;
    gHandleQtMessages = handleQtMessages;
    if (handleQtMessages)
        gPreviousHandler = qInstallMessageHandler(qtMessageHandler);
    else
        qInstallMessageHandler(gPreviousHandler);
}

Logger* LogManager::qtLogger()
{
    return logger(QStringLiteral("Qt"));
}

QString LogManager::version()
{
    return QStringLiteral(LOG4QT_VERSION_STR);
}

} // namespace Log4Qt
