// Copyright (c) ZORV framework developers. All rights reserved.
//
// Internal file helpers of the file appenders. Not installed.
#pragma once

#include <QString>

namespace Log4Qt::Internal {

/// Opens @p fileName for writing (appending or truncating), creating missing
/// directories; returns the descriptor and the current size, or -1 with
/// @p error set.
int openLogFile(const QString& fileName, bool append, qint64* size, QString* error);

} // namespace Log4Qt::Internal
