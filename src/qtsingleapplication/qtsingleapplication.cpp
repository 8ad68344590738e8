// Copyright (c) ZORV framework developers. All rights reserved.

#include "qtsingleapplication.h"

QtSingleApplication::QtSingleApplication(int& argc, char** argv, bool GUIenabled)
    : QApplication(argc, argv)
{
    Q_UNUSED(GUIenabled)
}

QtSingleApplication::~QtSingleApplication() = default;
