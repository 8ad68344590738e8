// Copyright (c) ZORV framework developers. All rights reserved.
#include "ZORVLoggerBootstrap.h"

#include "ZORVLogger.h"

namespace ZORV {
namespace ZORVLoggerBootstrap {

IZORVLogger& getZORVRootLogger()
{
    return ZORVLogger::getZORVRootLogger();
}

IZORVLogger& createZORVRootLogger(
    const QString& configfilename, bool ignorealreadycreated, const QString& logOutputName, bool quiet)
{
    return ZORVLogger::createZORVRootLogger(configfilename, ignorealreadycreated, logOutputName, quiet);
}

} // namespace ZORVLoggerBootstrap
} // namespace ZORV
