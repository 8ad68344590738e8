// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "zorvloggerhandler.h"
#include "zorvsingleapplication_export.h"

#include "qtsingleapplication.h"

/// The application object of a program built on the framework: a QtSingleApplication (widgets)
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
/// Event delivery is guarded: a std::exception escaping an event handler is
/// printed on standard error as "exception <what()>" and a line end, and the
/// event counts as not handled (notify() returns false); the program keeps
/// running. Exceptions of other types pass through unchanged.
class ZORVSINGLEAPPLICATION_EXPORT ZORVSingleApplication : public QtSingleApplication, public ZORV::LoggerHandler
{
    Q_OBJECT

public:
    ZORVSingleApplication(int& argc, char** argv);

protected:
    bool notify(QObject* o, QEvent* e) override;

private:
    Q_DISABLE_COPY_MOVE(ZORVSingleApplication)
};
