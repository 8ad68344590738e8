// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/level.h"
#include "log4qt/log4qt.h"

#include <QList>
#include <QString>

namespace Log4Qt {

class Logger;

/// The store of the loggers of a process; Hierarchy is the implementation.
class LOG4QT_EXPORT LoggerRepository
{
public:
    virtual ~LoggerRepository();

    virtual bool exists(const QString& name) const = 0;
    /// The logger of @p name, created with its dotted parents when missing.
    /// The empty name and "root" give the root logger.
    virtual Logger* logger(const QString& name) = 0;
    virtual QList<Logger*> loggers() const = 0;
    virtual Logger* rootLogger() const = 0;
    /// Levels below the threshold are disabled for every logger; NULL or ALL
    /// (default ALL) disables nothing.
    virtual Level threshold() const = 0;
    virtual void setThreshold(Level level) = 0;
    virtual void setThreshold(const QString& threshold) = 0;
    virtual bool isDisabled(Level level) = 0;
    /// Every logger gets level NULL, additivity on and no appenders (whose
    /// outputs are closed); the root logger gets DEBUG; the threshold ALL.
    virtual void resetConfiguration() = 0;
    /// Closes and removes every appender.
    virtual void shutdown() = 0;

protected:
    LoggerRepository() = default;

private:
    Q_DISABLE_COPY(LoggerRepository)
};

} // namespace Log4Qt
