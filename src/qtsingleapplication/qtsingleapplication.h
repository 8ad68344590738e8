// Copyright (c) ZORV framework developers. All rights reserved.
//
// A minimal stand-in for the Qt Solutions single-instance application class,
// which is not packaged for Qt 6.
#pragma once

#include "qtsingleapplication_export.h"

#include <QApplication>

/// A QApplication under the name and constructor of the Qt Solutions
/// component. It offers no single-instance behaviour: no detection of a
/// running instance, no message passing between instances and no activation
/// window; every process gets its own, independent application object.
class QTSINGLEAPPLICATION_EXPORT QtSingleApplication : public QApplication
{
    Q_OBJECT

public:
    /// Constructs the QApplication with @p argc and @p argv. Qt 6 has no
    /// application without a GUI under QApplication, so @p GUIenabled is
    /// accepted for source compatibility and has no effect.
    QtSingleApplication(int& argc, char** argv, bool GUIenabled = true);
    ~QtSingleApplication() override;

    Q_DISABLE_COPY_MOVE(QtSingleApplication)
};
