// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/log4qt.h"

#include <QCoreApplication>
#include <QObject>
#include <QSharedPointer>
#include <QThread>

#include <type_traits>

namespace Log4Qt {

/// A QSharedPointer for the QObject classes of Log4Qt (appenders, layouts).
/// When the last reference goes, the object is deleted at once if that
/// happens in the object's own thread or when no QCoreApplication exists
/// (an event loop would never run the deferred delete there), else with
/// deleteLater() in its own thread.
template <class T> class Log4QtSharedPtr : public QSharedPointer<T>
{
public:
    Log4QtSharedPtr(T* ptr)
        : QSharedPointer<T>(ptr, &Log4QtSharedPtr::release)
    {
        static_assert(std::is_base_of<QObject, T>::value, "Need a QObject derived class here");
    }
    Log4QtSharedPtr()
        : QSharedPointer<T>()
    { }
    Log4QtSharedPtr(const QSharedPointer<T>& other)
        : QSharedPointer<T>(other)
    { }
    Log4QtSharedPtr(const QWeakPointer<T>& other)
        : QSharedPointer<T>(other)
    { }

private:
    static void release(T* object)
    {
        if (!object)
            return;
        if (!QCoreApplication::instance() || object->thread() == QThread::currentThread())
            delete object;
        else
            object->deleteLater();
    }
};

} // namespace Log4Qt
