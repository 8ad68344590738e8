// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvsingleapplication.h"

#include "zorv_signal_handler.h"

#include <cstdio>
#include <exception>

ZORVSingleApplication::ZORVSingleApplication(int& argc, char** argv)
    : QtSingleApplication(argc, argv, true)
    , ZORV::LoggerHandler()
{
    installSigtermHandler(this);
}

bool ZORVSingleApplication::notify(QObject* o, QEvent* e)
{
    // Past QtSingleApplication to QApplication, which does the delivery.
    try {
        return QApplication::notify(o, e);
    } catch (const std::exception& ex) {
        std::fprintf(stderr, "exception %s\n", ex.what());
        return false;
    }
}
