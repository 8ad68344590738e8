// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/log4qt.h"

#include <QString>
#include <QStringList>

class QObject;

namespace Log4Qt {

class Appender;
class Layout;

/// Creates appenders and layouts by class name and sets their options by
/// property name. The names "org.apache.log4j.X", "Log4Qt::X" and "X" are
/// registered for ConsoleAppender, FileAppender, RollingFileAppender,
/// DailyRollingFileAppender, NullAppender (also "org.apache.log4j.varia.
/// NullAppender"), ListAppender, PatternLayout, SimpleLayout and TTCCLayout.
/// Thread-safe.
class LOG4QT_EXPORT Factory
{
public:
    typedef Appender* (*AppenderFactoryFunc)();
    typedef Layout* (*LayoutFactoryFunc)();

    /// A new appender of that class; null for an unknown name. The caller owns it.
    static Appender* createAppender(const QString& appenderClassName);
    static Appender* createAppender(const char* appenderClassName);
    static Layout* createLayout(const QString& layoutClassName);
    static Layout* createLayout(const char* layoutClassName);

    /// Makes @p appenderClassName usable; a second registration of a name
    /// replaces the first.
    static void registerAppender(const QString& appenderClassName, AppenderFactoryFunc appenderFactoryFunc);
    static void registerAppender(const char* appenderClassName, AppenderFactoryFunc appenderFactoryFunc);
    static void registerLayout(const QString& layoutClassName, LayoutFactoryFunc layoutFactoryFunc);
    static void registerLayout(const char* layoutClassName, LayoutFactoryFunc layoutFactoryFunc);
    static QStringList registeredAppenders();
    static QStringList registeredLayouts();
    static void unregisterAppender(const QString& appenderClassName);
    static void unregisterLayout(const QString& layoutClassName);

    /// Sets the Qt property for option @p property (the exact name, else with
    /// the first letter lowered) from the text @p value, converted by the
    /// property's type (bool, int, qint64, Level, QString, enums). Problems
    /// are written on standard error.
    static void setObjectProperty(QObject* object, const QString& property, const QString& value);
    static void setObjectProperty(QObject* object, const char* property, const QString& value);
    /// As setObjectProperty(); false with *errorMessage set when the option is
    /// unknown, read-only or the value does not convert (or the object's
    /// errorString() reports the value invalid, or the option is the
    /// conversionPattern of a PatternLayout and the pattern is refused).
    static bool trySetObjectProperty(
        QObject* object, const QString& property, const QString& value, QString* errorMessage);

private:
    Factory() = delete;
};

} // namespace Log4Qt
