// Copyright (c) ZORV framework developers. All rights reserved.
//
// Exercises the whole logging path once: root logger from "log4cxx.props",
// two loggers of one hierarchy, the start-up and shut-down lines, a notice and
// one guarded message per level.
#include "IZORVLogger.h"
#include "ZORVLoggerBootstrap.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger("log4cxx.props", false, QString());

    ZORV::IZORVLogger& gui = ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger("Gui");
    gui.logStartup(__FILE__, __LINE__, __PRETTY_FUNCTION__);
    gui.logShutdown(__FILE__, __LINE__, __PRETTY_FUNCTION__);
    ZORV_LOG_NOTICE(gui) << "Gui - NOTICE";
    ZORV_LOG_TRACE(gui) << "Gui - TRACE";
    ZORV_LOG_DEBUG(gui) << "Gui - DEBUG";
    ZORV_LOG_INFO(gui) << "Gui - INFO";
    ZORV_LOG_WARNING(gui) << "Gui - WARNING";
    ZORV_LOG_ERROR(gui) << "Gui - ERROR";
    ZORV_LOG_FATAL(gui) << "Gui - FATAL";

    ZORV::IZORVLogger& mox = ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger("Gui.MOX");
    ZORV_LOG_NOTICE(mox) << "Gui.MOX - NOTICE";
    ZORV_LOG_TRACE(mox) << "Gui.MOX - TRACE";
    ZORV_LOG_DEBUG(mox) << "Gui.MOX - DEBUG";
    ZORV_LOG_INFO(mox) << "Gui.MOX - INFO";
    ZORV_LOG_WARNING(mox) << "Gui.MOX - WARNING";
    ZORV_LOG_ERROR(mox) << "Gui.MOX - ERROR";
    ZORV_LOG_FATAL(mox) << "Gui.MOX - FATAL";
    mox.logShutdown(__FILE__, __LINE__, __PRETTY_FUNCTION__);

    return 0;
}
