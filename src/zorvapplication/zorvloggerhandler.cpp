// Copyright (c) ZORV framework developers. All rights reserved.
//
// Compiled into each application library (each carries its own copy).

#include "zorvloggerhandler.h"

#include "ZORVLoggerBootstrap.h"
#include "zorv_qt_msg_handler.h"
#include "zorvsettings_settings.h"

#include <QCoreApplication>

namespace ZORV {

static QByteArray username()
{
    return qgetenv("USER");
}

// Properties files may refer to both, so they are set before Log4Qt is
// configured.
static void setEnvVars()
{
    qputenv("LOG4QT_LOGDIR", ZORV::Settings::logPath().toLocal8Bit());
    qputenv("LOG4QT_USER", username());
}

// Log directory, "/", user, "_" and the base name with its ASCII letters
// lowered; other bytes stay and read as Latin-1.
static QString logFileStem(const QByteArray& baseName)
{
    return ZORV::Settings::logPath() + QLatin1Char('/') + QString::fromLocal8Bit(username()) + QLatin1Char('_')
        + QString::fromLatin1(baseName.toLower());
}

LoggerHandler::LoggerHandler() = default;

LoggerHandler::~LoggerHandler() = default;

void LoggerHandler::createLogger(const QByteArray& baseName, const char* configFileName, bool quiet)
{
    setEnvVars();
    m_baseLoggerName = baseName;
    m_loggerFilenamePostfix = logFileStem(baseName);
    m_loggerFilenamePrefix = QStringLiteral(".log");
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(
        QString::fromLatin1(configFileName), false, m_loggerFilenamePostfix + m_loggerFilenamePrefix, quiet);
    qInstallMessageHandler(qtMsgHandler);
}

void LoggerHandler::createLogger(const QByteArray& baseName, int exerciseId, int additionalId, bool quiet)
{
    setEnvVars();
    const QString configFileName
        = QLatin1String("log4cxx_") + QString::fromLatin1(baseName.toLower()) + QLatin1String(".props");
    m_loggerFilenamePostfix = logFileStem(baseName);
    if (exerciseId > 0)
        m_loggerFilenamePostfix += QLatin1Char('_') + QString::number(exerciseId);
    if (additionalId > 0)
        m_loggerFilenamePostfix += QLatin1Char('_') + QString::number(additionalId);
    m_loggerFilenamePrefix = QStringLiteral(".log");
    m_baseLoggerName = baseName + ".main";
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(
        configFileName, false, m_loggerFilenamePostfix + m_loggerFilenamePrefix, quiet);
    qInstallMessageHandler(qtMsgHandler);
}

IZORVLogger& LoggerHandler::baseLogger() const
{
    return ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger(m_baseLoggerName.constData());
}

IZORVLogger& LoggerHandler::logger(const char* loggerName) const
{
    return ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger(loggerName);
}

LoggerHandler* LoggerHandler::getLoggerHandler()
{
    return dynamic_cast<LoggerHandler*>(QCoreApplication::instance());
}

} // namespace ZORV
