// Copyright (c) ZORV framework developers. All rights reserved.
//
// Child process for the root-logger tests: each run creates (or fails to
// create) the one root logger of its process, as the first argument says.
//   notcreated                       ask for the root logger before creation
//   create <config> <logfile> <0|1>  createZORVRootLogger(config, false, logfile, quiet)
//   cstr <config|-null>              the const char* overload
//   twice <config> <logfile>         create, then create again (ignored, then refused)
//   noapp <config>                   create without a QCoreApplication
//   watchcd <config> <logfile> <dir> create, log "before" (WARN) and "hidden" (INFO), change the working
//                                    directory to <dir>, print "ready", wait (20 s at most) until a change
//                                    of the watched file lets INFO through, then log "after" (INFO)
// After a creation it logs through "Helper" at INFO, WARN and ERROR (not watchcd).
#include "ZORVLogger.h"
#include "ZORVLoggerBootstrap.h"
#include "ZORVLoggerHelper.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

void logLines()
{
    ZORV::IZORVLogger& logger = ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger("Helper");
    ZORV_LOG_INFO(logger) << "info line";
    ZORV_LOG_WARNING(logger) << "warning line";
    ZORV_LOG_ERROR(logger) << "error line";
}

int notCreated()
{
    int caught = 0;
    try {
        ZORV::ZORVLoggerBootstrap::getZORVRootLogger();
    } catch (const ZORV::ZORVLogger::NotCreatedError&) {
        std::puts("getZORVRootLogger: NotCreatedError");
        ++caught;
    }
    try {
        ZORV::getMemoryLogger();
    } catch (const ZORV::ZORVLogger::NotCreatedError&) {
        std::puts("getMemoryLogger: NotCreatedError");
        ++caught;
    }
    return caught == 2 ? 0 : 1;
}

int twice(const QString& config, const QString& logFile)
{
    ZORV::IZORVLogger& first = ZORV::ZORVLoggerBootstrap::createZORVRootLogger(config, false, logFile, false);
    ZORV::IZORVLogger& second = ZORV::ZORVLoggerBootstrap::createZORVRootLogger(
        QStringLiteral("other.props"), true, logFile + QStringLiteral(".other"), false);
    if (&first == &second)
        std::puts("same object");
    try {
        ZORV::ZORVLoggerBootstrap::createZORVRootLogger(config, false, logFile, true);
    } catch (const ZORV::ZORVLogger::AlreadyCreatedError&) {
        std::puts("AlreadyCreatedError");
    }
    std::fflush(stdout);
    logLines();
    return 0;
}

int watchAfterChangeOfDirectory(const QString& config, const QString& logFile, const QString& directory)
{
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(config, false, logFile, false);
    ZORV::IZORVLogger& logger = ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger("Helper");
    ZORV_LOG_WARNING(logger) << "before";
    ZORV_LOG_INFO(logger) << "hidden";
    if (::chdir(QFile::encodeName(directory).constData()) != 0)
        return 3;
    std::puts("ready");
    std::fflush(stdout);
    const QDeadlineTimer deadline(20000);
    while (!logger.isInfoEnabled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ZORV_LOG_INFO(logger) << "after";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "noapp") == 0) {
        ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString::fromUtf8(argv[2]), false, QString(), false);
        logLines();
        return 0;
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (mode == QLatin1String("notcreated"))
        return notCreated();
    if (mode == QLatin1String("twice"))
        return twice(args.value(2), args.value(3));
    if (mode == QLatin1String("watchcd"))
        return watchAfterChangeOfDirectory(args.value(2), args.value(3), args.value(4));
    if (mode == QLatin1String("create")) {
        ZORV::IZORVLogger& root = ZORV::ZORVLoggerBootstrap::createZORVRootLogger(
            args.value(2), false, args.value(3), args.value(4) == QLatin1String("1"));
        if (&root != &ZORV::ZORVLoggerBootstrap::getZORVRootLogger())
            return 3;
    } else if (mode == QLatin1String("cstr")) {
        const QByteArray name = args.value(2).toUtf8();
        ZORV::ZORVLoggerBootstrap::createZORVRootLogger(name == "-null" ? nullptr : name.constData(), false, QString());
    } else {
        std::fputs("unknown mode\n", stderr);
        return 2;
    }
    logLines();
    return 0;
}
