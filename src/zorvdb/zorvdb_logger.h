// Copyright (c) ZORV framework developers. All rights reserved.
//
// The loggers of the database library; internal, not installed.
#pragma once

#include "IZORVLogger.h"

namespace ZORVDB {

using LOGGER_T = ZORV::IZORVLogger&;

/// The logger "ZORVDB." followed by @p name, from the process-wide registry.
/// Throws the root logger's not-created exception while no root logger exists;
/// a std::exception from the logging library is printed on standard error and
/// aborts the process.
LOGGER_T getLogger(const char* name);

} // namespace ZORVDB
