// Copyright (c) ZORV framework developers. All rights reserved.
//
// libFuzzer target: a properties file as the back end reads it. The bytes are
// parsed as Java-style properties (with the syntax errors collected), then
// configured into a logger repository of their own, which is destroyed after
// each input; one event is logged through it and every layout it made formats
// that event too.
//
// File appenders are confined: the three file appender classes are registered
// again, under all their names, as subclasses whose File option, whatever its
// text, names one of three files in a private temporary directory that is
// emptied after each input. Their backups and dated files are named after the
// file, so they stay in that directory; it holds no subdirectory, so no name
// built from the file leads out of it. Console appenders write to standard
// output and error: run with -close_fd_mask=3 to keep the terminal quiet.
#include <log4qt/dailyrollingfileappender.h>
#include <log4qt/fileappender.h>
#include <log4qt/helpers/configuratorhelper.h>
#include <log4qt/helpers/factory.h>
#include <log4qt/helpers/properties.h>
#include <log4qt/hierarchy.h>
#include <log4qt/layout.h>
#include <log4qt/logger.h>
#include <log4qt/loggingevent.h>
#include <log4qt/logmanager.h>
#include <log4qt/propertyconfigurator.h>
#include <log4qt/rollingfileappender.h>

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir* gDir = nullptr;

QString confined(const QString& fileName)
{
    if (fileName.isEmpty())
        return fileName; // the "no file" error stays reachable
    return gDir->filePath(QStringLiteral("log%1").arg(qHash(fileName) % 3));
}

class ConfinedFileAppender : public Log4Qt::FileAppender
{
    Q_OBJECT
    Q_PROPERTY(QString file READ file WRITE setConfinedFile)

public:
    void setConfinedFile(const QString& fileName) { setFile(confined(fileName)); }
};

class ConfinedRollingFileAppender : public Log4Qt::RollingFileAppender
{
    Q_OBJECT
    Q_PROPERTY(QString file READ file WRITE setConfinedFile)

public:
    void setConfinedFile(const QString& fileName) { setFile(confined(fileName)); }
};

class ConfinedDailyRollingFileAppender : public Log4Qt::DailyRollingFileAppender
{
    Q_OBJECT
    Q_PROPERTY(QString file READ file WRITE setConfinedFile)

public:
    void setConfinedFile(const QString& fileName) { setFile(confined(fileName)); }
};

template <class T> Log4Qt::Appender* make()
{
    return new T;
}

bool isConfined(QObject* object)
{
    return qobject_cast<ConfinedFileAppender*>(object) || qobject_cast<ConfinedRollingFileAppender*>(object)
        || qobject_cast<ConfinedDailyRollingFileAppender*>(object);
}

void setUp()
{
    static QTemporaryDir dir; // removed at exit
    gDir = &dir;
    if (!gDir->isValid())
        std::abort();
    const QStringList names = Log4Qt::Factory::registeredAppenders();
    for (const QString& name : names) {
        if (name.endsWith(QLatin1String("DailyRollingFileAppender")))
            Log4Qt::Factory::registerAppender(name, &make<ConfinedDailyRollingFileAppender>);
        else if (name.endsWith(QLatin1String("RollingFileAppender")))
            Log4Qt::Factory::registerAppender(name, &make<ConfinedRollingFileAppender>);
        else if (name.endsWith(QLatin1String("FileAppender")))
            Log4Qt::Factory::registerAppender(name, &make<ConfinedFileAppender>);
    }
    // No class that the factory knows may open a file unconfined.
    for (const QString& name : Log4Qt::Factory::registeredAppenders()) {
        Log4Qt::Appender* appender = Log4Qt::Factory::createAppender(name);
        if (qobject_cast<Log4Qt::FileAppender*>(appender) && !isConfined(appender)) {
            std::fprintf(stderr, "appender class %s is not confined\n", qPrintable(name));
            std::abort();
        }
        delete appender;
    }
}

// @p text in properties syntax: the characters that the reader treats
// specially escaped, controls and all that is not ASCII as \uXXXX.
QString escaped(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
        case ' ':
        case '=':
        case ':':
        case '#':
        case '!':
            out += QLatin1Char('\\') + c;
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
                out += QString::asprintf("\\u%04x", unsigned(c.unicode()));
            else
                out += c;
        }
    }
    return out;
}

void emptyDirectory()
{
    QDir dir(gDir->path());
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        QFile::remove(dir.filePath(entry));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!gDir)
        setUp();
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    Log4Qt::Properties properties;
    QStringList syntaxErrors;
    if (!properties.load(&buffer, &syntaxErrors))
        __builtin_trap(); // a buffer is always readable
    // Every key reads back (an empty value is not an absent one), and the
    // keys and values written out again read back as they were.
    QString written;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        if (properties.property(it.key()).isNull())
            __builtin_trap();
        written += escaped(it.key()) + QLatin1Char('=') + escaped(it.value()) + QLatin1Char('\n');
    }
    Log4Qt::Properties reread;
    QStringList rereadErrors;
    reread.load(written, &rereadErrors);
    if (!rereadErrors.isEmpty() || static_cast<const QHash<QString, QString>&>(reread) != properties)
        __builtin_trap();
    {
        Log4Qt::Hierarchy repository;
        Log4Qt::PropertyConfigurator configurator;
        const bool ok = configurator.doConfigure(properties, &repository);
        if (ok != Log4Qt::ConfiguratorHelper::configureError().isEmpty())
            __builtin_trap();

        Log4Qt::Logger* logger = repository.logger(QStringLiteral("fuzz.logger"));
        logger->logWithLocation(Log4Qt::Level::FATAL_INT, "fuzz.cpp", 1, "int f()", QStringLiteral("message"));
        Log4Qt::LoggingEvent event(logger, Log4Qt::Level::WARN_INT, QStringLiteral("formatted"));
        QList<Log4Qt::Logger*> loggers = repository.loggers();
        loggers.append(repository.rootLogger());
        for (Log4Qt::Logger* each : std::as_const(loggers)) {
            for (const Log4Qt::AppenderSharedPtr& appender : each->appenders()) {
                if (const Log4Qt::LayoutSharedPtr layout = appender->layout())
                    layout->format(event);
            }
        }
    }
    Log4Qt::LogManager::setHandleQtMessages(false);
    emptyDirectory();
    return 0;
}

#include "fuzz_properties.moc"
