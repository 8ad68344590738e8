// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "zorvcoreapplication_export.h"
#include "zorvloggerhandler.h"

#include <QCoreApplication>

/// The application object of a program built on the framework: a QCoreApplication (console)
/// with the logging mix-in ZORV::LoggerHandler. Construct exactly one, in
/// main(), then call createLogger() on it before anything logs.
///
/// The constructor installs a SIGTERM handler: a SIGTERM ends the running
/// event loop as QCoreApplication::quit() would, so exec() returns 0 and the
/// code after it runs; a SIGTERM that arrives before exec() (also one served
/// by processEvents() or a local QEventLoop) ends exec() as soon as it starts.
/// The signal handler only writes to an eventfd that a socket notifier of the
/// main thread watches; the quit runs there. When no eventfd can be made,
/// SIGTERM keeps its default action. The handler stays installed for the rest
/// of the process; in a child forked from it, SIGTERM keeps its default action
/// (it ends the child) and never ends the parent's loop.
/// Other signals (SIGINT, SIGHUP) keep their default actions.
///
/// Event delivery is not guarded: Qt's own handling of exceptions applies.
class ZORVCOREAPPLICATION_EXPORT ZORVCoreApplication : public QCoreApplication, public ZORV::LoggerHandler
{
    Q_OBJECT

public:
    ZORVCoreApplication(int& argc, char** argv);

private:
    Q_DISABLE_COPY_MOVE(ZORVCoreApplication)
};
