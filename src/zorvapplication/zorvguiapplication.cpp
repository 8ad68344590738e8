// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvguiapplication.h"

#include "zorv_signal_handler.h"

ZORVGuiApplication::ZORVGuiApplication(int& argc, char** argv)
    : QGuiApplication(argc, argv)
    , ZORV::LoggerHandler()
{
    installSigtermHandler(this);
}
