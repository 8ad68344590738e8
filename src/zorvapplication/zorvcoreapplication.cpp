// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvcoreapplication.h"

#include "zorv_signal_handler.h"

ZORVCoreApplication::ZORVCoreApplication(int& argc, char** argv)
    : QCoreApplication(argc, argv)
    , ZORV::LoggerHandler()
{
    installSigtermHandler(this);
}
