// Copyright (c) ZORV framework developers. All rights reserved.
//
// The two entry points to the process-wide root logger. Every other logger is
// obtained from the root logger by name with getZORVLogger().
#pragma once

#include "IZORVLogger.h"
#include "zorvlogger_export.h"

#include <QString>

namespace ZORV {
namespace ZORVLoggerBootstrap {

/// The root logger. Throws ZORV::ZORVLogger::NotCreatedError (not a
/// std::exception) while no root logger has been created.
ZORVLOGGER_EXPORT IZORVLogger& getZORVRootLogger();

/// Creates and configures the root logger once per process; call it from the
/// main thread before any other thread logs.
///
/// @p configfilename is the Log4Qt properties file: used as given (relative to
/// the working directory), else looked up in the application's directory
/// (only while a QCoreApplication exists; without one there is no application
/// directory, and the name is not tried anywhere else). A directory or a file
/// without read permission does not count. A file found is watched (only
/// while a QCoreApplication exists: a watcher needs its event loop; without
/// one the file is read once), and every change reconfigures Log4Qt and
/// refreshes the cached levels of all loggers. Errors in it at creation are
/// printed on standard error, one a line, and end the process with exit(-1),
/// @p quiet or not. A changed version with any error is not applied: the
/// configuration in use stays, the errors are printed on standard error, and
/// nothing ends. Without a file, two notices go to standard error (unless
/// @p quiet) and a console configuration logs WARN and above to standard
/// output.
///
/// @p logOutputName, when not empty, replaces the File option of every
/// "Kyb::RollingFileAppender" in the configuration.
///
/// A second call throws ZORV::ZORVLogger::AlreadyCreatedError, or, with
/// @p ignorealreadycreated true, returns the existing root logger untouched.
ZORVLOGGER_EXPORT IZORVLogger& createZORVRootLogger(
    const QString& configfilename, bool ignorealreadycreated, const QString& logOutputName, bool quiet);

/// The same with a UTF-8 file name (a null pointer counts as an empty name) and
/// @p quiet false.
inline IZORVLogger& createZORVRootLogger(
    const char* configfilename, bool ignorealreadycreated, const QString& logOutputName)
{
    return createZORVRootLogger(QString::fromUtf8(configfilename), ignorealreadycreated, logOutputName, false);
}

} // namespace ZORVLoggerBootstrap
} // namespace ZORV
