// Copyright (c) ZORV framework developers. All rights reserved.
//
// The logging mix-in of every application class of the frame.
#pragma once

#include "IZORVLogger.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Each application library carries its own copy of the handler; whichever
// library a program links provides the symbols.
#if defined(ZORV_LOGGERHANDLER_BUILD)
#define ZORV_LOGGERHANDLER_EXPORT Q_DECL_EXPORT
#else
#define ZORV_LOGGERHANDLER_EXPORT Q_DECL_IMPORT
#endif

namespace ZORV {

/// The second base of ZORVApplication, ZORVGuiApplication,
/// ZORVCoreApplication and ZORVSingleApplication. The program calls one of
/// the createLogger() operations once, from the main thread, right after it
/// constructed its application object; that call is its whole logging set-up:
/// - it sets LOG4QT_LOGDIR to ZORV::Settings::logPath() and LOG4QT_USER to the
///   value of USER (empty when unset), overwriting earlier values;
/// - it names the log file "<logPath>/<USER>_<base name in lower case>.log"
///   (the second form adds "_<exerciseId>" and "_<additionalId>" for ids
///   greater than zero) and hands it to the root-logger creation, where it
///   replaces the file of every "Kyb::RollingFileAppender";
/// - it creates the root logger (ZORV::ZORVLoggerBootstrap) and then installs
///   a Qt message handler that sends every Qt message to the logger "ZORV.Qt"
///   at the level of its type. The handler stays installed for the rest of
///   the process. When logging a message throws (for instance after the root
///   logger is gone at exit), the text goes to standard output (debug, info)
///   or standard error (warning, critical, fatal) instead.
///
/// Not copyable in practice: there is one per application object. The
/// destructor undoes nothing.
class ZORV_LOGGERHANDLER_EXPORT LoggerHandler
{
public:
    LoggerHandler();
    ~LoggerHandler();

    /// Set-up with the Log4Qt properties file @p configFileName (Latin-1; a
    /// null pointer is an empty name, which selects the built-in console
    /// configuration). The base logger is @p baseName unchanged.
    ///
    /// Throws ZORV::ZORVLogger::AlreadyCreatedError when a root logger exists
    /// already (the environment and the names are set by then, the message
    /// handler is not installed); other errors are those of the root-logger
    /// creation.
    void createLogger(const QByteArray& baseName, const char* configFileName, bool quiet);

    /// Set-up with the properties file "log4cxx_<base name in lower case>.props"
    /// and the ids in the log file name; ids of 0 and below add nothing. The
    /// base logger is @p baseName followed by ".main". Errors as above.
    void createLogger(const QByteArray& baseName, int exerciseId, int additionalId, bool quiet);

    /// The logger named by the base logger name. Throws
    /// ZORV::ZORVLogger::NotCreatedError while no root logger exists.
    IZORVLogger& baseLogger() const;
    /// The logger of the absolute name @p loggerName (the base logger name is
    /// not put in front). Any thread. Throws as baseLogger().
    IZORVLogger& logger(const char* loggerName) const;

    /// The mix-in of the application object, or nullptr when there is no
    /// application object or it is not one of the frame's classes.
    static LoggerHandler* getLoggerHandler();

    /// The leading part of the log file path (directory, user, base name, ids).
    QString loggerNamePostfix() const { return m_loggerFilenamePostfix; }
    /// The trailing part of the log file name: ".log".
    QString loggerNamePrefix() const { return m_loggerFilenamePrefix; }

private:
    Q_DISABLE_COPY_MOVE(LoggerHandler)

    QByteArray m_baseLoggerName;
    // Leading part of the log file path, despite its name.
    QString m_loggerFilenamePostfix;
    // Trailing extension of the log file name, despite its name.
    QString m_loggerFilenamePrefix;
};

} // namespace ZORV
