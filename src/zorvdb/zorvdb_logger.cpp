// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvdb_logger.h"

#include "ZORVLoggerBootstrap.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace ZORVDB {

LOGGER_T getLogger(const char* name)
{
    const std::string fullName = std::string("ZORVDB.") + name;
    try {
        return ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger(fullName);
    } catch (const std::exception& e) {
        // A library without its logger cannot report anything else either.
        std::fprintf(stderr, "Error retrieving logger: %s", e.what());
        std::abort();
    }
}

} // namespace ZORVDB
