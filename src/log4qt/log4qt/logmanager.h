// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/level.h"
#include "log4qt/log4qt.h"

#include <QList>
#include <QString>

namespace Log4Qt {

class Logger;
class LoggerRepository;

/// Static access to the process's logger repository. Unlike Log4Qt, the
/// repository is not configured automatically from a file at first use.
class LOG4QT_EXPORT LogManager
{
public:
    /// The one repository of the process (a Hierarchy); never null, never deleted.
    static LoggerRepository* loggerRepository();
    static Logger* rootLogger();
    static Logger* logger(const QString& name);
    static QList<Logger*> loggers();
    static bool exists(const char* name);
    static bool exists(const QString& name);
    static Level threshold();
    static void setThreshold(Level level);
    static void resetConfiguration();
    static void shutdown();

    /// When true, Qt's messages (qDebug() .. qFatal()) go to the logger "Qt".
    static bool handleQtMessages();
    static void setHandleQtMessages(bool handleQtMessages);
    static Logger* qtLogger();

    static QString version();

private:
    LogManager() = delete;
};

} // namespace Log4Qt
