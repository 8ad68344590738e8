// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/layout.h"
#include "log4qt/log4qt.h"
#include "log4qt/log4qtsharedptr.h"

#include <QObject>
#include <QString>

namespace Log4Qt {

class LoggingEvent;

/// The interface of every appender: a named QObject that writes events.
/// Options are Qt properties, set by the configurator through Factory.
class LOG4QT_EXPORT Appender : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Log4Qt::LayoutSharedPtr layout READ layout WRITE setLayout)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool requiresLayout READ requiresLayout)

public:
    explicit Appender(QObject* parent = nullptr);
    ~Appender() override;

    virtual LayoutSharedPtr layout() const = 0;
    virtual QString name() const = 0;
    virtual bool requiresLayout() const = 0;
    virtual void setLayout(const LayoutSharedPtr& layout) = 0;
    virtual void setName(const QString& name) = 0;

    /// Writes what is buffered and releases the output; later events are dropped.
    virtual void close() = 0;
    /// Writes @p event if the appender accepts it (open, level at or above its
    /// threshold). May be called from many threads at once.
    virtual void doAppend(const LoggingEvent& event) = 0;

private:
    Q_DISABLE_COPY(Appender)
};

using AppenderSharedPtr = Log4QtSharedPtr<Appender>;

} // namespace Log4Qt

Q_DECLARE_METATYPE(Log4Qt::AppenderSharedPtr)
