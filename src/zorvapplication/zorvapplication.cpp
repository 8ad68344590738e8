// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvapplication.h"

#include "zorv_signal_handler.h"

#include <cstdio>
#include <exception>

// Builds the QApplication with the logging mix-in, installs the SIGTERM handler, and wraps event
// delivery so that a std::exception thrown while handling an event is printed to standard error
// rather than escaping.
ZORVApplication::ZORVApplication(int& argc, char** argv)
    : QApplication(argc, argv)
    , ZORV::LoggerHandler()
{
    installSigtermHandler(this);
}

bool ZORVApplication::notify(QObject* o, QEvent* e)
{
    try {
        return QApplication::notify(o, e);
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "exception %s\n", ex.what());
        // The event then counts as not handled; exceptions not derived from std::exception are not
        // caught here and still propagate.
        return false;
    }
}
