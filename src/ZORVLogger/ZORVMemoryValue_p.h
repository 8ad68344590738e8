// Copyright (c) ZORV framework developers. All rights reserved.
//
// Library-internal: reading the resident set size.
#pragma once

namespace ZORV {

/// The resident set size in kB from /proc/self/status, or -1.
int getMemoryValue();

/// The number on a "VmRSS:" line of /proc/self/status; cuts the unit and the
/// line end off @p line. -1 when the line holds no digit.
int parseLine(char* line);

} // namespace ZORV
