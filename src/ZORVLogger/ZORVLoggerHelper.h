// Copyright (c) ZORV framework developers. All rights reserved.
//
// Small helpers for programs: a hex dump into a logger (declared with the
// interface in IZORVLogger.h) and the process's resident memory size. The
// framework itself does not use them.
#pragma once

#include "IZORVLogger.h"
#include "zorvlogger_export.h"

#include <string>

namespace ZORV {

/// The logger "memorystate", meant for memory reports. Throws
/// ZORVLogger::NotCreatedError before the root logger exists.
ZORVLOGGER_EXPORT IZORVLogger& getMemoryLogger();

/// "VmRSS: <n> kB #" with the resident set size from /proc/self/status, or
/// "VmRSS: -1 kB #" when it cannot be read.
ZORVLOGGER_EXPORT std::string getMemoryData();

} // namespace ZORV
