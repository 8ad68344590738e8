// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "zorvguiapplication_export.h"
#include "zorvloggerhandler.h"

#include <QGuiApplication>

/// The application object of a program built on the framework: a QGuiApplication (GUI without widgets)
/// with the logging mix-in ZORV::LoggerHandler. Construct exactly one, in
/// main(), then call createLogger() on it before anything logs.
///
/// The constructor installs a SIGTERM handler: a SIGTERM ends the running
/// event loop as QCoreApplication::quit() would, so exec() returns 0 and the
/// code after it runs; a SIGTERM that arrives before the loop runs ends it as
/// soon as it starts. The handler stays installed for the rest of the process.
/// Other signals (SIGINT, SIGHUP) keep their default actions.
///
/// Event delivery is not guarded: Qt's own handling of exceptions applies.
class ZORVGUIAPPLICATION_EXPORT ZORVGuiApplication : public QGuiApplication, public ZORV::LoggerHandler
{
    Q_OBJECT

public:
    ZORVGuiApplication(int& argc, char** argv);

private:
    Q_DISABLE_COPY_MOVE(ZORVGuiApplication)
};
