// Copyright (c) ZORV framework developers. All rights reserved.
//
// Small helpers for programs: a hex dump into a logger and the process's
// resident memory size. The framework itself does not use them.
#pragma once

#include "IZORVLogger.h"
#include "zorvlogger_export.h"

#include <string>

namespace ZORV {

namespace ZORVLoggerHelper {

/// Writes the @p a_size bytes at @p a_data into @p logger at @p level, eight
/// to a line: an 8-digit upper-case hex offset, then " XX" per byte. Does
/// nothing (and formats nothing) when @p level is not enabled on the logger
/// or @p a_data is null. The source location is this library's file, with no
/// function name.
ZORVLOGGER_EXPORT void hexDumpHelper(
    IZORVLogger& logger, LogLevel level, const void* a_data, const unsigned int a_size);

} // namespace ZORVLoggerHelper

/// The logger "memorystate", meant for memory reports. Throws
/// ZORVLogger::NotCreatedError before the root logger exists.
ZORVLOGGER_EXPORT IZORVLogger& getMemoryLogger();

/// "VmRSS: <n> kB #" with the resident set size from /proc/self/status, or
/// "VmRSS: -1 kB #" when it cannot be read.
ZORVLOGGER_EXPORT std::string getMemoryData();

} // namespace ZORV
