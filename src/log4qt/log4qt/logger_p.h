// Copyright (c) ZORV framework developers. All rights reserved.
//
// Internal: what the layouts and the configurator need of a logger beyond its
// public interface. Not installed.
#pragma once

#include "log4qt/logger.h"

#include <string>

namespace Log4Qt::Internal {

struct LoggerAccess
{
    static const std::string& nameUtf8(const Logger* logger) { return logger->mNameUtf8; }

    /// Puts @p appenders in place of the logger's list in one step, so that
    /// an event logged meanwhile meets either the old list or the new one.
    static void replaceAppenders(Logger* logger, const QList<AppenderSharedPtr>& appenders)
    {
        logger->replaceAppenders(appenders);
    }
};

} // namespace Log4Qt::Internal
