// Copyright (c) ZORV framework developers. All rights reserved.
//
// Common definitions of the Log4Qt back end: the export macro and the version.
// The library is a compact re-implementation of the part of the Log4Qt 1.5/1.6
// API that the framework uses; an installed Log4Qt can replace it.
#pragma once

#include "log4qt_export.h"

#include <QtGlobal>

#define LOG4QT_VERSION_MAJOR 1
#define LOG4QT_VERSION_MINOR 6
#define LOG4QT_VERSION_PATCH 0
#define LOG4QT_VERSION 0x010600
#define LOG4QT_VERSION_STR "1.6.0"
