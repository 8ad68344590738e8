// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/helpers/factory.h"

#include "../forkhook_p.h"

#include "log4qt/appenderskeleton.h"
#include "log4qt/consoleappender.h"
#include "log4qt/dailyrollingfileappender.h"
#include "log4qt/fileappender.h"
#include "log4qt/helpers/optionconverter.h"
#include "log4qt/patternlayout.h"
#include "log4qt/rollingfileappender.h"
#include "log4qt/simplelayout.h"
#include "log4qt/ttcclayout.h"
#include "log4qt/varia/listappender.h"
#include "log4qt/varia/nullappender.h"

#include <QHash>
#include <QMetaProperty>
#include <QStringConverter>

#include <cstdio>
#include <mutex>

namespace Log4Qt {

namespace {

// Every built-in appender entry points at an instantiation of this template, so a factory function
// is a plain function pointer that default-constructs T and hands the new object to the caller.
template <class T> Appender* makeAppender()
{
    return new T;
}

template <class T> Layout* makeLayout()
{
    return new T;
}

// Maps each registered class name to its factory function; every read or write of either map below
// is done while holding mutex.
struct Registry
{
    Internal::BriefMutex mutex;
    QHash<QString, Factory::AppenderFactoryFunc> appenders;
    QHash<QString, Factory::LayoutFactoryFunc> layouts;

    // Registers one function under three keys, for example "FileAppender", "Log4Qt::FileAppender"
    // and "org.apache.log4j.FileAppender"; QHash::insert replaces an existing key, so a later
    // registration of the same name wins.
    template <class Map, class Func>
    static void addAllNames(Map& map, const char* name, Func func, const char* javaPackage = "org.apache.log4j.")
    {
        const QString bare = QString::fromLatin1(name);
        map.insert(bare, func);
        map.insert(QLatin1String("Log4Qt::") + bare, func);
        map.insert(QString::fromLatin1(javaPackage) + bare, func);
    }

    Registry()
    {
        addAllNames(appenders, "ConsoleAppender", &makeAppender<ConsoleAppender>);
        addAllNames(appenders, "FileAppender", &makeAppender<FileAppender>);
        addAllNames(appenders, "RollingFileAppender", &makeAppender<RollingFileAppender>);
        addAllNames(appenders, "DailyRollingFileAppender", &makeAppender<DailyRollingFileAppender>);
        // NullAppender and ListAppender take the "varia" Java package, so NullAppender's plain
        // "org.apache.log4j." name has to be added by hand on the next line, giving it four names.
        addAllNames(appenders, "NullAppender", &makeAppender<NullAppender>, "org.apache.log4j.varia.");
        appenders.insert(QStringLiteral("org.apache.log4j.NullAppender"), &makeAppender<NullAppender>);
        addAllNames(appenders, "ListAppender", &makeAppender<ListAppender>, "org.apache.log4j.varia.");
        addAllNames(layouts, "PatternLayout", &makeLayout<PatternLayout>);
        addAllNames(layouts, "SimpleLayout", &makeLayout<SimpleLayout>);
        addAllNames(layouts, "TTCCLayout", &makeLayout<TTCCLayout>);
    }
};

// The instance is built once on first call and reached through a pointer that nothing deletes, so
// no destructor tears the maps down during static destruction at exit.
Registry& registry()
{
    static Registry* const instance = new Registry;
    return *instance;
}

// Made at load: its lock is taken around a fork, which a first use in another
// thread would wait for while making it, and a child would wait for that.
const bool gRegistryMade = (registry(), true);

// Used as the second guess for a property name: "Threshold" becomes "threshold". An empty name
// comes back as it is.
QString lowerFirst(const QString& name)
{
    if (name.isEmpty())
        return name;
    QString result = name;
    result[0] = result.at(0).toLower();
    return result;
}

} // namespace

// The name is trimmed and must match a key exactly, case included. Only the lookup is done under
// the lock; the factory function runs after the lock is released, so a constructor that calls back
// into the Factory does not wait on it.
Appender* Factory::createAppender(const QString& appenderClassName)
{
    Registry& reg = registry();
    AppenderFactoryFunc func = nullptr;
    {
        std::lock_guard<Internal::BriefMutex> locker(reg.mutex);
        // value() returns a null function pointer for a missing key, which becomes the nullptr
        // result below.
        func = reg.appenders.value(appenderClassName.trimmed());
    }
    return func ? func() : nullptr;
}

Appender* Factory::createAppender(const char* appenderClassName)
{
    return createAppender(QString::fromUtf8(appenderClassName));
}

// Works like createAppender(): trimmed exact lookup under the lock, construction outside it,
// nullptr for an unknown name.
Layout* Factory::createLayout(const QString& layoutClassName)
{
    Registry& reg = registry();
    LayoutFactoryFunc func = nullptr;
    {
        std::lock_guard<Internal::BriefMutex> locker(reg.mutex);
        func = reg.layouts.value(layoutClassName.trimmed());
    }
    return func ? func() : nullptr;
}

Layout* Factory::createLayout(const char* layoutClassName)
{
    return createLayout(QString::fromUtf8(layoutClassName));
}

void Factory::registerAppender(const QString& appenderClassName, AppenderFactoryFunc appenderFactoryFunc)
{
    // An empty name or a null function is silently ignored. The name is stored exactly as given,
    // with no trimming.
    if (appenderClassName.isEmpty() || !appenderFactoryFunc)
        return;
    Registry& reg = registry();
    std::lock_guard<Internal::BriefMutex> locker(reg.mutex);
    reg.appenders.insert(appenderClassName, appenderFactoryFunc);
}

void Factory::registerAppender(const char* appenderClassName, AppenderFactoryFunc appenderFactoryFunc)
{
    registerAppender(QString::fromUtf8(appenderClassName), appenderFactoryFunc);
}

void Factory::registerLayout(const QString& layoutClassName, LayoutFactoryFunc layoutFactoryFunc)
{
    if (layoutClassName.isEmpty() || !layoutFactoryFunc)
        return;
    Registry& reg = registry();
    std::lock_guard<Internal::BriefMutex> locker(reg.mutex);
    reg.layouts.insert(layoutClassName, layoutFactoryFunc);
}

void Factory::registerLayout(const char* layoutClassName, LayoutFactoryFunc layoutFactoryFunc)
{
    registerLayout(QString::fromUtf8(layoutClassName), layoutFactoryFunc);
}

// Returns a copy taken under the lock. It lists every alias separately, so each built-in appender
// appears three or four times, in QHash order.
QStringList Factory::registeredAppenders()
{
    Registry& reg = registry();
    std::lock_guard<Internal::BriefMutex> locker(reg.mutex);
    return reg.appenders.keys();
}

QStringList Factory::registeredLayouts()
{
    Registry& reg = registry();
    std::lock_guard<Internal::BriefMutex> locker(reg.mutex);
    return reg.layouts.keys();
}

// Removes only this exact key. The other aliases of the same class stay registered, so removing
// "FileAppender" leaves "Log4Qt::FileAppender" usable.
void Factory::unregisterAppender(const QString& appenderClassName)
{
    Registry& reg = registry();
    std::lock_guard<Internal::BriefMutex> locker(reg.mutex);
    reg.appenders.remove(appenderClassName);
}

void Factory::unregisterLayout(const QString& layoutClassName)
{
    Registry& reg = registry();
    std::lock_guard<Internal::BriefMutex> locker(reg.mutex);
    reg.layouts.remove(layoutClassName);
}

// Failures are printed as one line, "log4qt: <message>", straight to stderr and flushed at once.
// Nothing goes through Qt's message handler.
void Factory::setObjectProperty(QObject* object, const QString& property, const QString& value)
{
    QString error;
    if (!trySetObjectProperty(object, property, value, &error)) {
        const QByteArray text = QStringLiteral("log4qt: %1\n").arg(error).toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fflush(stderr);
    }
}

void Factory::setObjectProperty(QObject* object, const char* property, const QString& value)
{
    setObjectProperty(object, QString::fromUtf8(property), value);
}

// The conversion depends on the property's type. Every refusal returns false through fail(), and
// the object is only written once the text has converted.
bool Factory::trySetObjectProperty(
    QObject* object, const QString& property, const QString& value, QString* errorMessage)
{
    // Lets each check end with "return fail(...)". The message is stored only when the caller
    // asked for it.
    auto fail = [errorMessage](const QString& message) {
        if (errorMessage)
            *errorMessage = message;
        return false;
    };
    if (!object)
        return fail(QStringLiteral("no object to set option '%1' on").arg(property));
    const QMetaObject* meta = object->metaObject();
    const QString name = property.trimmed();
    // The exact name is tried first and then the lowered one, so "ConversionPattern" finds the
    // property conversionPattern.
    int index = meta->indexOfProperty(name.toLatin1().constData());
    if (index < 0)
        index = meta->indexOfProperty(lowerFirst(name).toLatin1().constData());
    // An empty or all-blank option name is reported as unknown even if a lookup somehow matched.
    if (index < 0 || name.isEmpty())
        return fail(QStringLiteral("unknown option '%1' of %2").arg(name, QString::fromLatin1(meta->className())));
    const QMetaProperty metaProperty = meta->property(index);
    if (!metaProperty.isWritable())
        return fail(
            QStringLiteral("option '%1' of %2 cannot be set").arg(name, QString::fromLatin1(meta->className())));

    // The branches are tested in order, and the fixed types come before the enum and fallback
    // branches. For example, an int property never goes through QVariant::convert.
    QVariant variant;
    bool ok = true;
    const QMetaType type = metaProperty.metaType();
    const QString typeName = QString::fromLatin1(metaProperty.typeName());
    if (type == QMetaType::fromType<bool>()) {
        variant = OptionConverter::toBoolean(value, &ok);
        if (!ok)
            return fail(QStringLiteral("'%1' is not a boolean (true, false, 1, 0, enabled, disabled)").arg(value));
    } else if (type == QMetaType::fromType<int>()) {
        variant = OptionConverter::toInt(value, &ok);
        if (!ok)
            return fail(QStringLiteral("'%1' is not an integer").arg(value));
    } else if (type == QMetaType::fromType<qint64>()) {
        // qint64 properties accept size suffixes, so "10MB" is written as 10485760 and "2 kb" as
        // 2048.
        variant = OptionConverter::toFileSize(value, &ok);
        if (!ok)
            return fail(QStringLiteral("'%1' is not an integer or a size").arg(value));
    } else if (type == QMetaType::fromType<Level>()) {
        variant = QVariant::fromValue(OptionConverter::toLevel(value, &ok));
        if (!ok)
            return fail(QStringLiteral("unknown level '%1'").arg(value));
    } else if (type == QMetaType::fromType<QString>()) {
        variant = value;
    } else if (metaProperty.isEnumType()) {
        // Enum keys are matched by name against the trimmed text. The int result is wrapped in a
        // QVariant of the property's own enum type so that write() accepts it.
        const QMetaEnum metaEnum = metaProperty.enumerator();
        const int enumValue = metaEnum.keyToValue(value.trimmed().toLatin1().constData(), &ok);
        if (!ok)
            return fail(QStringLiteral("'%1' is not one of the values of option '%2'").arg(value, name));
        variant = QVariant(type, &enumValue);
    } else if (typeName == QLatin1String("QStringConverter::Encoding")) {
        const QByteArray encodingName = value.trimmed().toLatin1();
        const std::optional<QStringConverter::Encoding> encoding
            = QStringConverter::encodingForName(encodingName.constData());
        if (!encoding)
            return fail(QStringLiteral("unknown encoding '%1'").arg(value));
        const int encodingValue = int(*encoding);
        variant = QVariant(type, &encodingValue);
    } else {
        // Any other type relies on Qt's QString-to-type conversion; if Qt has no such conversion,
        // the option is refused.
        variant = value;
        if (!variant.convert(type))
            return fail(QStringLiteral("option '%1' cannot be set from text").arg(name));
    }

    // Clearing the appender's error string before the write means any error found afterwards came
    // from this write. Clearing it again after reading stops the same message from being reported
    // by a later call.
    auto* appender = qobject_cast<AppenderSkeleton*>(object);
    if (appender)
        appender->clearErrorString();
    if (!metaProperty.write(object, variant))
        return fail(QStringLiteral("option '%1' could not be set to '%2'").arg(name, value));
    if (appender) {
        const QString error = appender->errorString();
        if (!error.isEmpty()) {
            appender->clearErrorString();
            return fail(error);
        }
    }
    // Only the pattern itself can be bad: a refused pattern is not the fault
    // of the layout's other options (Header, Footer) set after it.
    auto* pattern = qobject_cast<PatternLayout*>(object);
    // The check uses the resolved property name, so it runs whichever spelling selected
    // conversionPattern. Other PatternLayout options never report a pattern error.
    if (pattern && qstrcmp(metaProperty.name(), "conversionPattern") == 0) {
        if (!pattern->isValid())
            return fail(QStringLiteral("bad conversion pattern '%1': %2").arg(value, pattern->errorString()));
    }
    return true;
}

} // namespace Log4Qt
