// Copyright (c) ZORV framework developers. All rights reserved.
#include "ZORVLogger.h"

#include "KybRollingFileAppender.h"
#include "MurmurHash2.h"

#include <log4qt/helpers/configuratorhelper.h>
#include <log4qt/helpers/factory.h>
#include <log4qt/helpers/properties.h>
#include <log4qt/level.h>
#include <log4qt/logger.h>
#include <log4qt/loggerrepository.h>
#include <log4qt/loggingevent.h>
#include <log4qt/logmanager.h>
#include <log4qt/propertyconfigurator.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>

#include <pthread.h>

namespace ZORV {

namespace {

const char ver_major[] = "1";
const char ver_minor[] = "2";
const char ver_build[] = "unknown";
const char ver_patch[] = "0";
const char ver_date[] = "01.01.2018";

QString versionLine(const char* pattern)
{
    return QString::fromLatin1(pattern).arg(QLatin1String(ver_major), QLatin1String(ver_minor),
        QLatin1String(ver_build), QLatin1String(ver_patch), QLatin1String(ver_date));
}

void writeLine(FILE* stream, const QByteArray& text)
{
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

Log4Qt::Appender* createKybRollingFileAppender()
{
    auto* appender = new KybRollingFileAppender;
    appender->setAppendFile(true);
    return appender;
}

// The properties file as given (relative to the working directory), else in
// the application's directory; a directory or an unreadable file does not count.
QString findConfigFile(const QString& configfilename)
{
    if (configfilename.isEmpty())
        return QString();
    const auto usable = [](const QFileInfo& info) { return info.exists() && !info.isDir() && info.isReadable(); };
    const QFileInfo asGiven(configfilename);
    if (usable(asGiven))
        return asGiven.absoluteFilePath();
    // Without an application object there is no application directory; "/"
    // followed by the name would wrongly search the file-system root.
    if (QCoreApplication::instance() == nullptr)
        return QString();
    const QFileInfo inAppDir(QCoreApplication::applicationDirPath() + QLatin1Char('/') + configfilename);
    if (usable(inAppDir))
        return inAppDir.absoluteFilePath();
    return QString();
}

Log4Qt::Properties builtinConsoleProperties()
{
    Log4Qt::Properties properties;
    properties.setProperty(QStringLiteral("log4j.rootLogger"), QStringLiteral("WARN, stdout"));
    properties.setProperty(QStringLiteral("log4j.appender.stdout"), QStringLiteral("org.apache.log4j.ConsoleAppender"));
    properties.setProperty(
        QStringLiteral("log4j.appender.stdout.layout"), QStringLiteral("org.apache.log4j.PatternLayout"));
    properties.setProperty(QStringLiteral("log4j.appender.stdout.layout.ConversionPattern"),
        QStringLiteral("%d %-5p %c |#| %m (%.50F:%L) %n"));
    return properties;
}

} // namespace

// The registry of named loggers; its one object is destroyed at process exit
// and deletes every logger, the root logger last.
class CleanupHelper
{
public:
    CleanupHelper() = default;
    CleanupHelper(const CleanupHelper&) = delete;
    CleanupHelper& operator=(const CleanupHelper&) = delete;
    ~CleanupHelper();

    std::mutex& getLoggerMapMutex() { return m_loggermapmutex; }

    static void prepareFork();
    static void parentAfterFork();
    static void childAfterFork();

    // Keyed by the hash of the full name. Names with equal hashes share a key,
    // so a lookup compares names within it: each name gets its own logger.
    std::unordered_multimap<unsigned int, ZORVLogger*> m_loggermap;

protected:
    std::mutex m_loggermapmutex;
};

// A child made by fork() has only the forking thread: a lookup under way in
// another thread would leave the map half changed and its mutex taken for
// ever, and the clean-up at the child's exit would wait for it. The mutex is
// taken around the fork (it is held only briefly) and is new in the child.
void CleanupHelper::prepareFork()
{
    ZORVLogger::s_cleanup.m_loggermapmutex.lock();
}

void CleanupHelper::parentAfterFork()
{
    ZORVLogger::s_cleanup.m_loggermapmutex.unlock();
}

void CleanupHelper::childAfterFork()
{
    new (&ZORVLogger::s_cleanup.m_loggermapmutex) std::mutex;
}

namespace {
// Installed when the library is loaded, before any lookup can hold the map's
// lock, and after Log4Qt's handlers (its repository, made first, installs
// them): before a fork, handlers run in the reverse order of installation, so
// this one runs ahead of Log4Qt's and takes the two locks in the order in
// which a lookup does (the map's, then the repository's).
bool installForkHandlers()
{
    Log4Qt::LogManager::loggerRepository();
    pthread_atfork(&CleanupHelper::prepareFork, &CleanupHelper::parentAfterFork, &CleanupHelper::childAfterFork);
    return true;
}
const bool gForkHandlersInstalled = installForkHandlers();
} // namespace

CleanupHelper::~CleanupHelper()
{
    std::lock_guard<std::mutex> lock(m_loggermapmutex);
    for (auto& entry : m_loggermap)
        delete entry.second;
    m_loggermap.clear();
    delete ZORVLogger::rootlogger_ptr;
    ZORVLogger::rootlogger_ptr = nullptr;
}

ZORVLogger* ZORVLogger::rootlogger_ptr = nullptr;
CleanupHelper ZORVLogger::s_cleanup;

ZORVLogger::ZORVLogger(const std::string& fullqualifiedname)
    : name(fullqualifiedname)
    , currentLevel(static_cast<int>(LogLevel::Undefined))
    , m_bNoSpace(true)
{
    Log4Qt::LoggerRepository* repository = Log4Qt::LogManager::loggerRepository();
    (void)gForkHandlersInstalled;
    if (name.empty()) {
        logger_ptr = repository->rootLogger();
    } else {
        logger_ptr = repository->logger(QString::fromStdString(name));
        // Last step that can throw: a failed insertion frees this object and
        // leaves the map unchanged.
        s_cleanup.m_loggermap.emplace(MurmurHash2(name.data(), static_cast<int>(name.size()), 0), this);
    }
    configChanged();
}

ZORVLogger::~ZORVLogger() = default;

IZORVLogger& ZORVLogger::lookup(const char* fullqualifiedname, std::size_t length)
{
    // Every empty-name wrapper would wrap Log4Qt's root logger again and never
    // be deleted; the root logger is the one answer.
    if (length == 0 && rootlogger_ptr != nullptr)
        return *rootlogger_ptr;

    std::lock_guard<std::mutex> lock(s_cleanup.getLoggerMapMutex());
    const unsigned int key = MurmurHash2(fullqualifiedname, static_cast<int>(length), 0);
    const auto range = s_cleanup.m_loggermap.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        const std::string& candidate = it->second->name;
        if (candidate.size() == length && std::memcmp(candidate.data(), fullqualifiedname, length) == 0)
            return *it->second;
    }
    return *new ZORVLogger(std::string(fullqualifiedname, length));
}

IZORVLogger& ZORVLogger::getZORVLogger(const char* fullqualifiedname)
{
    return lookup(fullqualifiedname, std::strlen(fullqualifiedname));
}

IZORVLogger& ZORVLogger::getZORVLogger(const String& fullqualifiedname)
{
    return lookup(fullqualifiedname.data(), fullqualifiedname.size());
}

bool ZORVLogger::isTraceEnabled() const
{
    return currentLevel.load(std::memory_order_relaxed) <= static_cast<int>(LogLevel::Trace);
}

bool ZORVLogger::isDebugEnabled() const
{
    return currentLevel.load(std::memory_order_relaxed) <= static_cast<int>(LogLevel::Debug);
}

bool ZORVLogger::isInfoEnabled() const
{
    return currentLevel.load(std::memory_order_relaxed) <= static_cast<int>(LogLevel::Info);
}

bool ZORVLogger::isWarningEnabled() const
{
    return currentLevel.load(std::memory_order_relaxed) <= static_cast<int>(LogLevel::Warning);
}

bool ZORVLogger::isErrorEnabled() const
{
    return currentLevel.load(std::memory_order_relaxed) <= static_cast<int>(LogLevel::Error);
}

bool ZORVLogger::isFatalEnabled() const
{
    return currentLevel.load(std::memory_order_relaxed) <= static_cast<int>(LogLevel::Fatal);
}

bool ZORVLogger::isLevelEnabled(LogLevel level) const
{
    return level != LogLevel::Undefined && static_cast<int>(level) >= currentLevel.load(std::memory_order_relaxed);
}

void ZORVLogger::log(LogLevel level, const String& message, const char* file, int line, const char* function)
{
    logger_ptr->logWithLocation(Log4Qt::Level(static_cast<Log4Qt::Level::Value>(static_cast<int>(level))), file, line,
        function, QString::fromStdString(message));
}

void ZORVLogger::logTrace(const String& message, const char* file, int line, const char* function)
{
    if (isTraceEnabled())
        log(LogLevel::Trace, message, file, line, function);
}

void ZORVLogger::logDebug(const String& message, const char* file, int line, const char* function)
{
    if (isDebugEnabled())
        log(LogLevel::Debug, message, file, line, function);
}

void ZORVLogger::logInfo(const String& message, const char* file, int line, const char* function)
{
    if (isInfoEnabled())
        log(LogLevel::Info, message, file, line, function);
}

void ZORVLogger::logWarning(const String& message, const char* file, int line, const char* function)
{
    if (isWarningEnabled())
        log(LogLevel::Warning, message, file, line, function);
}

void ZORVLogger::logError(const String& message, const char* file, int line, const char* function)
{
    if (isErrorEnabled())
        log(LogLevel::Error, message, file, line, function);
}

void ZORVLogger::logFatal(const String& message, const char* file, int line, const char* function)
{
    log(LogLevel::Fatal, message, file, line, function);
}

void ZORVLogger::logStartup(const char* file, int line, const char* function)
{
    log(LogLevel::Info, versionLine("Application is started (%1.%2-%3 rev%4 from %5)").toStdString(), file, line,
        function);
}

void ZORVLogger::logShutdown(const char* file, int line, const char* function)
{
    log(LogLevel::Info, versionLine("Application is shut down (%1.%2-%3 rev%4 from %5)").toStdString(), file, line,
        function);
}

IZORVLogger::String ZORVLogger::getLoggerName() const
{
    return name;
}

void ZORVLogger::setNoSpace(bool bNoSpace)
{
    m_bNoSpace = bNoSpace;
}

bool ZORVLogger::noSpace() const
{
    return m_bNoSpace;
}

void ZORVLogger::configChanged()
{
    LogLevel level = LogLevel::Fatal;
    if (logger_ptr->isTraceEnabled())
        level = LogLevel::Trace;
    else if (logger_ptr->isDebugEnabled())
        level = LogLevel::Debug;
    else if (logger_ptr->isInfoEnabled())
        level = LogLevel::Info;
    else if (logger_ptr->isWarnEnabled())
        level = LogLevel::Warning;
    else if (logger_ptr->isErrorEnabled())
        level = LogLevel::Error;
    currentLevel.store(static_cast<int>(level), std::memory_order_relaxed);
}

void ZORVLogger::configurationFileChanged()
{
    std::lock_guard<std::mutex> lock(s_cleanup.getLoggerMapMutex());
    for (auto& entry : s_cleanup.m_loggermap) {
        if (entry.second != nullptr)
            entry.second->configChanged();
    }
    if (rootlogger_ptr != nullptr)
        rootlogger_ptr->configChanged();
}

ZORVLogger& ZORVLogger::getZORVRootLogger()
{
    if (rootlogger_ptr == nullptr)
        throw NotCreatedError();
    return *rootlogger_ptr;
}

ZORVLogger& ZORVLogger::createZORVRootLogger(
    const QString& configfilename, bool ignorealreadycreated, const QString& logOutputName, bool quiet)
{
    if (rootlogger_ptr != nullptr) {
        if (!ignorealreadycreated)
            throw AlreadyCreatedError();
        return *rootlogger_ptr;
    }

    Log4Qt::Factory::registerAppender(QStringLiteral("Kyb::RollingFileAppender"), &createKybRollingFileAppender);
    KybRollingFileAppender::setKybLogfileName(logOutputName);

    // Stored before configuring, so that the clean-up at exit also deletes it
    // when a faulty properties file ends the process below.
    rootlogger_ptr = new ZORVLogger(std::string());

    const QString path = findConfigFile(configfilename);
    if (!path.isEmpty()) {
        // A file watcher needs the application's event loop: without an
        // application object it would only complain, so none is started.
        if (QCoreApplication::instance() != nullptr)
            Log4Qt::PropertyConfigurator::configureAndWatch(path);
        else
            Log4Qt::PropertyConfigurator::configure(path);
        Log4Qt::ConfiguratorHelper* helper = Log4Qt::ConfiguratorHelper::instance();
        QObject::connect(
            helper, &Log4Qt::ConfiguratorHelper::configurationFileChanged, helper,
            [](const QString&, bool) { configurationFileChanged(); }, Qt::DirectConnection);
        const QList<Log4Qt::LoggingEvent> errors = Log4Qt::ConfiguratorHelper::configureError();
        for (const Log4Qt::LoggingEvent& error : errors)
            writeLine(stderr, error.message().toUtf8());
        if (!errors.isEmpty())
            std::exit(-1);
    } else {
        if (!quiet) {
            writeLine(
                stderr, QByteArrayLiteral("Could not find log4cxx configuration file ") + configfilename.toUtf8());
            writeLine(stderr, QByteArrayLiteral("Using default logging to stdout"));
        }
        Log4Qt::PropertyConfigurator::configure(builtinConsoleProperties());
    }

    rootlogger_ptr->configChanged();
    return *rootlogger_ptr;
}

QString KybRollingFileAppender::m_kybLogfileName;

KybRollingFileAppender::KybRollingFileAppender()
    : Log4Qt::RollingFileAppender(nullptr)
{ }

void KybRollingFileAppender::activateOptions()
{
    if (!m_kybLogfileName.isEmpty())
        setFile(m_kybLogfileName);
    Log4Qt::RollingFileAppender::activateOptions();
}

void KybRollingFileAppender::setKybLogfileName(const QString& kybLogfileName)
{
    m_kybLogfileName = kybLogfileName;
}

} // namespace ZORV
