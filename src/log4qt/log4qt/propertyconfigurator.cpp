// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/propertyconfigurator.h"

#include "fileutil_p.h"
#include "forkhook_p.h"
#include "log4qt/appenderskeleton.h"
#include "log4qt/fileappender.h"
#include "log4qt/helpers/configuratorhelper.h"
#include "log4qt/helpers/factory.h"
#include "log4qt/helpers/optionconverter.h"
#include "log4qt/layout.h"
#include "log4qt/logger.h"
#include "log4qt/loggerrepository.h"
#include "log4qt/logmanager.h"
#include "logger_p.h"
#include "readguard_p.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

namespace Log4Qt {

namespace {

// One configuration at a time. Held for long (appenders open their files),
// so a fork does not wait for it: a child made by fork() gets it new, unless
// the forking thread held it (a program's appender that forks while it is
// activated), which goes on with it in the child.
QRecursiveMutex gConfigureGuard;
void renewConfigureGuard(void*)
{
    Internal::renewIfHeld(gConfigureGuard);
}
const Internal::ForkHook gConfigureGuardHook(nullptr, &renewConfigureGuard);

// The working directory in which the watch of configureAndWatch() began (its
// bytes), under gConfigureGuard: the relative file names of every re-read
// mean what they meant then, also after the program changed its directory.
QByteArray gWatchDirectory;

const QLatin1String kPrefix("log4j.");
const QLatin1String kAppenderPrefix("log4j.appender.");
const QLatin1String kLoggerPrefix("log4j.logger.");
const QLatin1String kCategoryPrefix("log4j.category.");
const QLatin1String kAdditivityPrefix("log4j.additivity.");

// The keys of "log4j." that are not of an appender or a logger. Made at load,
// as every object of static storage that a forked child may use.
const QSet<QString> kKnownKeys { QStringLiteral("log4j.reset"), QStringLiteral("log4j.threshold"),
    QStringLiteral("log4j.handleQtMessages"), QStringLiteral("log4j.rootLogger"), QStringLiteral("log4j.rootCategory"),
    QStringLiteral("log4j.debug"), QStringLiteral("log4j.configDebug"), QStringLiteral("log4j.watchThisFile"),
    QStringLiteral("log4j.loggerFactory"), QStringLiteral("log4j.threadConfiguration"), QStringLiteral("log4j.Debug") };

// Logger names in a file have at most this many dot-separated parts.
constexpr int kMaxLoggerNameParts = 64;

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Reads the properties into a plan (new appenders created and activated,
// levels and lists collected), then applies the plan logger by logger. A
// replacing configuration (a reset) puts each logger's new state in place
// of the old one in one step and closes the old appenders only after the
// events under way have reached them: threads logging meanwhile meet either
// the old configuration or the new one, never a logger without appenders.
//
// A whole configuration (the re-read of a watched file) is applied only when
// it has no error at all: its appenders are activated after the whole file
// was checked, and with any error nothing of it is put in place.
class Configuration
{
public:
    Configuration(const Properties& properties, LoggerRepository* repository, bool replace, bool whole,
        const QList<LoggingEvent>& earlierErrors, const QByteArray& directory)
        : mProperties(properties)
        , mRepository(repository)
        , mReplace(replace)
        , mWhole(whole)
        , mDirectory(directory)
        , mErrors(earlierErrors)
    { }

    void run();
    QList<LoggingEvent> errors() const { return mErrors; }

    void addError(const QString& message)
    {
        mErrors.append(LoggingEvent(QStringLiteral("Log4Qt::PropertyConfigurator"), Level::ERROR_INT, message,
            QDateTime::currentMSecsSinceEpoch()));
    }

private:
    QString value(const QString& key, bool* ok);
    void configureLogger(Logger* logger, const QString& key);
    AppenderSharedPtr appender(const QString& name, const QString& referencedBy);
    AppenderSharedPtr createAppender(const QString& name, bool activateNow);
    bool activate(const QString& name, const AppenderSharedPtr& appender);
    bool activateDeferred();
    bool applyOptions(QObject* object, const QString& prefix, const QStringList& skipPrefixes);

    void apply();
    bool checkLoggerName(const QString& key, const QString& name);

    struct LoggerPlan
    {
        std::optional<Level> level;
        std::optional<bool> additivity;
        std::optional<QList<AppenderSharedPtr>> appenders;
    };

    const Properties& mProperties;
    QStringList mKeys; // all property names, sorted: the options of one prefix are one run of it
    LoggerRepository* mRepository;
    bool mReplace;
    const bool mWhole;
    const QByteArray mDirectory; // of relative file names; empty: the working directory of each open
    std::optional<Level> mThreshold;
    std::optional<bool> mHandleQtMessages;
    QHash<Logger*, LoggerPlan> mPlan;
    QList<LoggingEvent> mErrors;
    QHash<QString, AppenderSharedPtr> mAppenders;
    QSet<QString> mFailedAppenders;
    QList<QPair<QString, AppenderSharedPtr>> mDeferred; // to activate once the whole file is checked
};

QString Configuration::value(const QString& key, bool* ok)
{
    QString error;
    const QString result = OptionConverter::substitute(mProperties, mProperties.property(key), &error);
    if (!error.isEmpty()) {
        addError(QStringLiteral("%1 = %2: %3").arg(key, quoted(mProperties.property(key)), error));
        if (ok)
            *ok = false;
    } else if (ok) {
        *ok = true;
    }
    return result;
}

void Configuration::run()
{
    mKeys = mProperties.propertyNames();
    std::sort(mKeys.begin(), mKeys.end());
    const QStringList& keys = mKeys;

    bool ok = true;
    if (keys.contains(QStringLiteral("log4j.reset"))) {
        const QString reset = value(QStringLiteral("log4j.reset"), &ok);
        bool converted = false;
        const bool doReset = OptionConverter::toBoolean(reset, &converted);
        if (ok && !converted)
            addError(QStringLiteral("log4j.reset = %1: not a boolean").arg(quoted(reset)));
        else if (ok && doReset)
            mReplace = true;
    }
    if (keys.contains(QStringLiteral("log4j.threshold"))) {
        const QString threshold = value(QStringLiteral("log4j.threshold"), &ok);
        bool converted = false;
        const Level level = OptionConverter::toLevel(threshold, &converted);
        if (ok && !converted)
            addError(QStringLiteral("log4j.threshold = %1: unknown level %2")
                         .arg(quoted(threshold), quoted(threshold.trimmed())));
        else if (ok)
            mThreshold = level;
    }
    if (keys.contains(QStringLiteral("log4j.handleQtMessages"))) {
        const QString handle = value(QStringLiteral("log4j.handleQtMessages"), &ok);
        bool converted = false;
        const bool doHandle = OptionConverter::toBoolean(handle, &converted);
        if (ok && !converted)
            addError(QStringLiteral("log4j.handleQtMessages = %1: not a boolean").arg(quoted(handle)));
        else if (ok)
            mHandleQtMessages = doHandle;
    }

    const QString rootKey = keys.contains(QStringLiteral("log4j.rootLogger")) ? QStringLiteral("log4j.rootLogger")
                                                                              : QStringLiteral("log4j.rootCategory");
    if (keys.contains(rootKey))
        configureLogger(mRepository->rootLogger(), rootKey);

    for (const QString& key : keys) {
        if (key.startsWith(kLoggerPrefix) || key.startsWith(kCategoryPrefix)) {
            const QString name = key.mid(key.startsWith(kLoggerPrefix) ? kLoggerPrefix.size() : kCategoryPrefix.size());
            if (name.isEmpty()) {
                addError(QStringLiteral("%1: the key names no logger").arg(key));
                continue;
            }
            if (!checkLoggerName(key, name))
                continue;
            configureLogger(mRepository->logger(name), key);
        } else if (key.startsWith(kAdditivityPrefix)) {
            const QString name = key.mid(kAdditivityPrefix.size());
            const QString text = value(key, &ok);
            if (!ok)
                continue;
            bool converted = false;
            const bool additivity = OptionConverter::toBoolean(text, &converted);
            if (!converted || name.isEmpty()) {
                addError(QStringLiteral("%1 = %2: %3")
                             .arg(key, quoted(text),
                                 name.isEmpty() ? QStringLiteral("the key names no logger")
                                                : QStringLiteral("not a boolean (true or false)")));
                continue;
            }
            if (!checkLoggerName(key, name))
                continue;
            mPlan[mRepository->logger(name)].additivity = additivity;
        } else if (key.startsWith(kAppenderPrefix) || key.startsWith(QLatin1String("log4j.renderer."))
            || key.startsWith(QLatin1String("log4j.throwableRenderer")) || kKnownKeys.contains(key)) {
            continue;
        } else if (key.startsWith(kPrefix)) {
            addError(QStringLiteral("%1 = %2: unknown key").arg(key, quoted(mProperties.property(key))));
        }
    }

    // Appenders defined but not used by any logger are checked without being
    // activated, so that their errors are reported too and no file is touched.
    QSet<QString> defined;
    for (const QString& key : keys) {
        if (!key.startsWith(kAppenderPrefix))
            continue;
        const QString name = key.mid(kAppenderPrefix.size()).section(QLatin1Char('.'), 0, 0);
        if (name.isEmpty()) {
            addError(QStringLiteral("%1: the key names no appender").arg(key));
            continue;
        }
        defined.insert(name);
    }
    QStringList unused;
    for (const QString& name : std::as_const(defined)) {
        if (!mAppenders.contains(name) && !mFailedAppenders.contains(name))
            unused.append(name);
    }
    std::sort(unused.begin(), unused.end());
    for (const QString& name : std::as_const(unused))
        createAppender(name, false);

    if (mWhole && (!mErrors.isEmpty() || !activateDeferred()))
        return; // not applied: the appenders made for it were never used
    apply();
}

// Activates the appenders of a whole configuration, those that truncate
// their file last, so that a failure among the others truncates no file.
// On a failure the ones already activated are closed again.
bool Configuration::activateDeferred()
{
    std::stable_partition(mDeferred.begin(), mDeferred.end(), [](const QPair<QString, AppenderSharedPtr>& entry) {
        const auto* file = qobject_cast<const FileAppender*>(entry.second.data());
        return !file || file->appendFile();
    });
    for (qsizetype i = 0; i < mDeferred.size(); ++i) {
        if (!activate(mDeferred.at(i).first, mDeferred.at(i).second)) {
            for (qsizetype j = 0; j < i; ++j)
                mDeferred.at(j).second->close();
            return false;
        }
    }
    return true;
}

void Configuration::apply()
{
    // A logger created by another thread after this list was taken starts
    // in the reset state anyway (level NULL, additive, no appenders).
    Logger* const root = mRepository->rootLogger();
    QList<Logger*> all = mRepository->loggers();
    all.prepend(root);
    const auto appendersInUse = [&all](QList<AppenderSharedPtr>* list) {
        QSet<Appender*> seen;
        for (Logger* logger : std::as_const(all)) {
            for (const AppenderSharedPtr& appender : logger->appenders()) {
                if (!seen.contains(appender.data())) {
                    seen.insert(appender.data());
                    if (list)
                        list->append(appender);
                }
            }
        }
        return seen;
    };
    QList<AppenderSharedPtr> before;
    appendersInUse(&before);

    if (mHandleQtMessages)
        LogManager::setHandleQtMessages(*mHandleQtMessages);
    if (mReplace || mThreshold)
        mRepository->setThreshold(mThreshold.value_or(Level(Level::NULL_INT)));
    const LoggerPlan unconfigured;
    for (Logger* logger : std::as_const(all)) {
        const auto found = mPlan.constFind(logger);
        if (!mReplace && found == mPlan.cend())
            continue;
        const LoggerPlan& plan = found == mPlan.cend() ? unconfigured : *found;
        if (mReplace || plan.level)
            logger->setLevel(plan.level.value_or(Level(logger == root ? Level::DEBUG_INT : Level::NULL_INT)));
        if (mReplace || plan.additivity)
            logger->setAdditivity(plan.additivity.value_or(true));
        if (mReplace || plan.appenders)
            Internal::LoggerAccess::replaceAppenders(logger, plan.appenders.value_or(QList<AppenderSharedPtr>()));
    }

    // Appenders that no logger uses any more are closed (their buffers
    // flushed) once the events already on their way have reached them.
    const QSet<Appender*> after = appendersInUse(nullptr);
    QList<AppenderSharedPtr> unused;
    for (const AppenderSharedPtr& appender : std::as_const(before)) {
        if (!after.contains(appender.data()))
            unused.append(appender);
    }
    if (unused.isEmpty())
        return;
    Internal::synchronize();
    for (const AppenderSharedPtr& appender : std::as_const(unused))
        appender->close();
}

// Every ancestor of a logger is created with its full name, so a name of
// many parts would cost memory with the square of its length; with a bound
// on the parts a file costs memory in proportion to its length.
bool Configuration::checkLoggerName(const QString& key, const QString& name)
{
    if (name.count(QLatin1Char('.')) < kMaxLoggerNameParts)
        return true;
    addError(QStringLiteral("%1 = %2: the logger name has more than %3 parts")
                 .arg(key, quoted(mProperties.property(key)), QString::number(kMaxLoggerNameParts)));
    return false;
}

void Configuration::configureLogger(Logger* logger, const QString& key)
{
    bool ok = true;
    const QString text = value(key, &ok);
    if (!ok)
        return;
    const QStringList tokens = text.split(QLatin1Char(','));
    const QString levelText = tokens.value(0).trimmed();
    if (!levelText.isEmpty()) {
        if (levelText.compare(QLatin1String("INHERITED"), Qt::CaseInsensitive) == 0
            || levelText.compare(QLatin1String("NULL"), Qt::CaseInsensitive) == 0) {
            if (logger == mRepository->rootLogger())
                addError(QStringLiteral("%1 = %2: the root logger cannot inherit a level").arg(key, quoted(text)));
            else
                mPlan[logger].level = Level(Level::NULL_INT);
        } else {
            bool converted = false;
            const Level level = Level::fromString(levelText, &converted);
            if (!converted)
                addError(QStringLiteral("%1 = %2: unknown level %3").arg(key, quoted(text), quoted(levelText)));
            else
                mPlan[logger].level = level;
        }
    }
    if (tokens.size() < 2)
        return;
    QList<AppenderSharedPtr> appenders;
    QSet<Appender*> listed;
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        const QString name = tokens.at(i).trimmed();
        if (name.isEmpty())
            continue;
        const AppenderSharedPtr created = appender(name, key);
        if (created && !listed.contains(created.data())) {
            listed.insert(created.data());
            appenders.append(created);
        }
    }
    mPlan[logger].appenders = appenders;
}

AppenderSharedPtr Configuration::appender(const QString& name, const QString& referencedBy)
{
    if (mAppenders.contains(name))
        return mAppenders.value(name);
    if (mFailedAppenders.contains(name))
        return AppenderSharedPtr();
    const QString classKey = kAppenderPrefix + name;
    if (mProperties.property(classKey).isNull()) {
        addError(QStringLiteral("%1 = %2: appender %3 is not defined (no key %4)")
                     .arg(referencedBy, quoted(mProperties.property(referencedBy)), quoted(name), classKey));
        mFailedAppenders.insert(name);
        return AppenderSharedPtr();
    }
    const AppenderSharedPtr created = createAppender(name, true);
    if (created)
        mAppenders.insert(name, created);
    else
        mFailedAppenders.insert(name);
    return created;
}

bool Configuration::applyOptions(QObject* object, const QString& prefix, const QStringList& skipPrefixes)
{
    bool ok = true;
    // The keys with the prefix are one run of the sorted names: each object
    // costs its own options, not the whole file.
    QStringList keys;
    for (auto it = std::lower_bound(mKeys.cbegin(), mKeys.cend(), prefix); it != mKeys.cend() && it->startsWith(prefix);
         ++it) {
        bool skip = false;
        for (const QString& skipPrefix : skipPrefixes)
            skip = skip || *it == skipPrefix || it->startsWith(skipPrefix + QLatin1Char('.'));
        if (!skip)
            keys.append(*it);
    }
    for (const QString& key : std::as_const(keys)) {
        const QString option = key.mid(prefix.size());
        bool substituted = true;
        const QString text = value(key, &substituted);
        if (!substituted) {
            ok = false;
            continue;
        }
        QString error;
        if (option.contains(QLatin1Char('.'))) {
            error = QStringLiteral("unknown option '%1' of %2")
                        .arg(option, QString::fromLatin1(object->metaObject()->className()));
        } else if (option.compare(QLatin1String("layout"), Qt::CaseInsensitive) == 0
            || option.compare(QLatin1String("name"), Qt::CaseInsensitive) == 0) {
            error = QStringLiteral("option '%1' cannot be set here").arg(option);
        } else if (Factory::trySetObjectProperty(object, option, text, &error)) {
            continue;
        }
        addError(QStringLiteral("%1 = %2: %3").arg(key, quoted(mProperties.property(key)), error));
        ok = false;
    }
    return ok;
}

AppenderSharedPtr Configuration::createAppender(const QString& name, bool activateNow)
{
    const QString classKey = kAppenderPrefix + name;
    bool ok = true;
    const QString className = value(classKey, &ok).trimmed();
    if (!ok)
        return AppenderSharedPtr();
    if (className.isEmpty()) {
        if (mProperties.property(classKey).isNull())
            addError(
                QStringLiteral("%1: appender %2 has options but no class (no key %1)").arg(classKey, quoted(name)));
        else
            addError(QStringLiteral("%1 = \"\": no appender class given").arg(classKey));
        return AppenderSharedPtr();
    }
    Appender* raw = Factory::createAppender(className);
    if (!raw) {
        addError(
            QStringLiteral("%1 = %2: unknown appender class %3").arg(classKey, quoted(className), quoted(className)));
        return AppenderSharedPtr();
    }
    AppenderSharedPtr appender(raw);
    appender->setName(name);
    if (auto* file = qobject_cast<FileAppender*>(raw); file && !mDirectory.isEmpty())
        Internal::FileAppenderAccess::setDirectoryOfRelativeName(file, mDirectory);
    const int errorsBefore = int(mErrors.size());

    const QString layoutKey = classKey + QLatin1String(".layout");
    if (!mProperties.property(layoutKey).isNull()) {
        const QString layoutClass = value(layoutKey, &ok).trimmed();
        if (ok) {
            Layout* rawLayout = Factory::createLayout(layoutClass);
            if (!rawLayout) {
                addError(QStringLiteral("%1 = %2: unknown layout class %3")
                             .arg(layoutKey, quoted(layoutClass), quoted(layoutClass)));
            } else {
                LayoutSharedPtr layout(rawLayout);
                layout->setName(name + QLatin1String(".layout"));
                applyOptions(layout.data(), layoutKey + QLatin1Char('.'), {});
                layout->activateOptions();
                appender->setLayout(layout);
            }
        }
    } else if (appender->requiresLayout()) {
        addError(QStringLiteral("%1 = %2: appender %3 requires a layout (no key %4)")
                     .arg(classKey, quoted(className), quoted(name), layoutKey));
    }

    applyOptions(appender.data(), classKey + QLatin1Char('.'), { layoutKey });

    if (int(mErrors.size()) != errorsBefore)
        return AppenderSharedPtr(); // left out; never activated, so no file was touched
    if (!activateNow)
        return appender;
    if (mWhole) {
        mDeferred.append({ name, appender });
        return appender;
    }
    return activate(name, appender) ? appender : AppenderSharedPtr();
}

// Activates @p appender (opening its file); false with an error naming the
// key on failure.
bool Configuration::activate(const QString& name, const AppenderSharedPtr& appender)
{
    auto* skeleton = qobject_cast<AppenderSkeleton*>(appender.data());
    if (!skeleton)
        return true;
    skeleton->activateOptions();
    const QString error = skeleton->errorString();
    if (skeleton->isActive() && error.isEmpty())
        return true;
    const QString classKey = kAppenderPrefix + name;
    const QString fileKey = classKey + QLatin1String(".File");
    const QString detail = error.isEmpty() ? QStringLiteral("the appender could not be activated") : error;
    if (!mProperties.property(fileKey).isNull())
        addError(QStringLiteral("%1 = %2: %3").arg(fileKey, quoted(mProperties.property(fileKey)), detail));
    else
        addError(QStringLiteral("%1 = %2: %3").arg(classKey, quoted(value(classKey, nullptr).trimmed()), detail));
    skeleton->close();
    return false;
}

void reportLine(const QString& message)
{
    const QByteArray text = (QStringLiteral("log4qt: ") + message + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
}

void reportErrors(const QList<LoggingEvent>& errors)
{
    for (const LoggingEvent& error : errors)
        reportLine(error.message());
    if (!errors.isEmpty())
        std::fflush(stderr);
}

LoggingEvent errorEvent(const QString& message)
{
    return LoggingEvent(
        QStringLiteral("Log4Qt::PropertyConfigurator"), Level::ERROR_INT, message, QDateTime::currentMSecsSinceEpoch());
}

bool finish(const QList<LoggingEvent>& errors)
{
    ConfiguratorHelper::setConfigureError(errors);
    reportErrors(errors);
    return errors.isEmpty();
}

// With @p whole, the configuration is applied only when neither it nor
// @p earlierErrors (those of reading the file) has an error. Relative file
// names are made absolute against @p directory when it is not empty.
QList<LoggingEvent> configureProperties(const Properties& properties, LoggerRepository* repository, bool replace,
    bool whole = false, const QList<LoggingEvent>& earlierErrors = {}, const QByteArray& directory = {})
{
    Configuration configuration(
        properties, repository ? repository : LogManager::loggerRepository(), replace, whole, earlierErrors, directory);
    configuration.run();
    return configuration.errors();
}

// Reads @p fileName; false with @p errors filled when it cannot be read.
bool readFile(const QString& fileName, Properties& properties, QList<LoggingEvent>& errors)
{
    QByteArray content;
    QString error;
    if (!Internal::readWholeFile(fileName, &content, &error)) {
        errors.append(
            errorEvent(QStringLiteral("configuration file \"%1\" cannot be read: %2").arg(fileName, error)));
        return false;
    }
    QStringList syntaxErrors;
    properties.load(QString::fromUtf8(content), &syntaxErrors);
    for (const QString& syntaxError : std::as_const(syntaxErrors))
        errors.append(errorEvent(QStringLiteral("configuration file \"%1\", %2").arg(fileName, syntaxError)));
    return true;
}

bool configureFileImpl(const QString& fileName, LoggerRepository* repository, bool resetFirst, bool whole,
    const QByteArray& directory = {})
{
    QMutexLocker locker(&gConfigureGuard);
    QList<LoggingEvent> errors;
    Properties properties;
    if (!readFile(fileName, properties, errors))
        return finish(errors);
    return finish(configureProperties(properties, repository, resetFirst, whole, errors, directory));
}

// A running program keeps logging as it did when a change of its file has a
// mistake: a version with any error is not applied.
bool reconfigureWatched(const QString& fileName)
{
    QMutexLocker locker(&gConfigureGuard);
    if (configureFileImpl(fileName, nullptr, true, true, gWatchDirectory))
        return true;
    reportLine(QStringLiteral("configuration file \"%1\" has errors and was not applied; the configuration in use "
                              "stays")
                   .arg(fileName));
    std::fflush(stderr);
    return false;
}

} // namespace

PropertyConfigurator::PropertyConfigurator() = default;

PropertyConfigurator::~PropertyConfigurator() = default;

bool PropertyConfigurator::doConfigure(const Properties& properties, LoggerRepository* loggerRepository)
{
    QMutexLocker locker(&gConfigureGuard);
    return finish(configureProperties(properties, loggerRepository, false));
}

bool PropertyConfigurator::doConfigure(const QString& configFileName, LoggerRepository* loggerRepository)
{
    return configureFileImpl(configFileName, loggerRepository, false, false);
}

bool PropertyConfigurator::doConfigure(const QSettings& settings, LoggerRepository* loggerRepository)
{
    Properties properties;
    properties.load(settings);
    return doConfigure(properties, loggerRepository);
}

bool PropertyConfigurator::configure(const Properties& properties)
{
    PropertyConfigurator configurator;
    return configurator.doConfigure(properties);
}

bool PropertyConfigurator::configure(const QString& configFileName)
{
    PropertyConfigurator configurator;
    return configurator.doConfigure(configFileName);
}

bool PropertyConfigurator::configure(const QSettings& settings)
{
    PropertyConfigurator configurator;
    return configurator.doConfigure(settings);
}

bool PropertyConfigurator::configureAndWatch(const QString& configFileName)
{
    QByteArray directory;
    Internal::currentDirectory(&directory);
    bool ok = false;
    {
        QMutexLocker locker(&gConfigureGuard);
        gWatchDirectory = directory;
        ok = configureFileImpl(configFileName, nullptr, false, false, directory);
    }
    ConfiguratorHelper::setConfigurationFile(configFileName, &reconfigureWatched);
    return ok;
}

} // namespace Log4Qt
