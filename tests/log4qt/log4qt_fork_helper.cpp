// Copyright (c) ZORV framework developers. All rights reserved.
//
// Child program of tst_fork: logs through a file appender ("%m%n") and forks
// children that log and call exit().
// Usage: log4qt_fork_helper buffered <file>
//            three buffered lines, then one child that logs "child 0"
//        log4qt_fork_helper threads <immediateFlush 0|1> <children> log|reset <file>
//            ForkScenario::run() with the given number of children, which
//            reset the configuration after their line with "reset"
//        log4qt_fork_helper rolling <immediateFlush 0|1> <children> <file>
//            ForkScenario::run() into a rolling file of at most 16 KiB that
//            keeps every backup, so that the threads roll it over and over
//        log4qt_fork_helper forkinrollover <immediateFlush 0|1> <file>
//            four threads log 2000 lines each into a rolling file of at most
//            2 KiB whose every roll-over forks a child, as a program that
//            compresses its backups starts a tool; prints "rolled <n>"
//        log4qt_fork_helper stuckpipe <fifo> <file>
//            a thread's line waits in the write to a FIFO that nobody reads
//            while the main thread forks a child that logs into <file>
//        log4qt_fork_helper twoforks fork|startdetached <file>
//            forkinrollover (immediate) while the main thread forks children
//            that end at once, or starts "true" with QProcess::startDetached,
//            one after the other until the threads are done; prints "forks ok"
//        log4qt_fork_helper forkduringroll <maxBackupIndex> <maxFileSize> <children> <file>
//            ForkScenario::run() into a rolling file (immediate) whose every
//            child fails (exit status 1) when its appender reports an error
//        log4qt_fork_helper daemon <file> <done> [<directory>]
//            logs "parent 0" into a rolling file of at most 1 KiB, forks a
//            child and ends; the child changes to <directory> if given, logs
//            "daemon 0" to "daemon 2999" and then makes the file <done>
//        log4qt_fork_helper ownfile <file> <childfile>
//            a child gives the inherited rolling appender (1 KiB) the file
//            <childfile> and logs "own 0" to "own 2999" there
//        log4qt_fork_helper shared fork|exec <immediateFlush 0|1> <file>
//            the parent logs "p 0" to "p 2999" into a rolling file of at most
//            1 KiB while a forked child through the same appender (fork), or
//            another program started by it (exec), logs "c 0" to "c 2999"
//            into the same file
//        log4qt_fork_helper writer <immediateFlush 0|1> <file> <ready fd>
//            the other program of "shared exec"
//        log4qt_fork_helper heldlock format|headerfooter|appenderlist|options|configure <file>
//            another thread holds a lock of the library and waits (in a
//            layout's format(), or an appender's name() or requiresLayout()
//            of the program) while the main thread forks a child, which uses
//            what the lock guards: it logs "c 0" to "c 299" into the rolling
//            file <file> (512 bytes, every backup kept) through that layout; makes
//            and closes an appender of that layout on <file>; adds an appender
//            of <file> to the logger whose list is held and logs "c 0" to
//            "c 9"; closes the appender; or configures <file> as the file of
//            logger "c" and logs "c 0" to "c 9"
//        log4qt_fork_helper heldlock headerfooterparent <file>
//            as headerfooter, but the main thread itself makes and closes the
//            appender while the other thread waits in format(); prints
//            "parent ok" when it did
//        log4qt_fork_helper ownlock appenderlist|configure|format <file>
//            the main thread forks from the program's code that the library
//            calls with a lock held (an appender's name() while a logger's
//            list is changed, its activateOptions() in a configuration, a
//            layout's format()); the child goes on out of that call, checks
//            what the lock guarded and logs "c 0" to "c 9" into <file>
//        log4qt_fork_helper stopped environment|factory|configurationerrors|qtmessages|errorguard|listappender|messagecatalogs|translator <file>
//            a thread that takes a lock for a moment, over and over (Qt's
//            environment lock in a configuration with ${VAR} references, the
//            factory's, the configuration errors', the Qt message flag's, an
//            appender's error guard, a ListAppender's list; glibc's lock of
//            the message catalogs or Qt's of the translators, when the text
//            of a configuration file that cannot be read is made), is stopped
//            inside it at the fork; the child uses what it guards (logs ten
//            lines with a Qt date format into <file>, creates an appender,
//            configures with an error, handles Qt's messages, names the
//            appender, logs into the list, sets its text domain, installs a
//            translator); prints "caught after <n>", or for the last two,
//            where the library may never take the lock, "not caught in <n>"
//            before it forks all the same
//        log4qt_fork_helper firstuse localtime|factory|configurator <delay µs> <file>
//            ForkScenario::firstUseAtForks() where the first use is a line of
//            "%d %m%n" into <file> (the library's lock of local time), the
//            creation of an appender by its class name (the factory's
//            registry), or the configurator's helper object; the children do
//            the same
//        log4qt_fork_helper localtime <children> <file>
//            ForkScenario::run() where the threads format lines with the
//            layout "%d %m%n" of the appender of <file>, each line in a second
//            of its own, so that each is converted to local time anew; the
//            children log through the appender, also in seconds of their own
#include "forkscenario.h"

#include <log4qt/fileappender.h>
#include <log4qt/helpers/configuratorhelper.h>
#include <log4qt/helpers/factory.h>
#include <log4qt/helpers/properties.h>
#include <log4qt/logger.h>
#include <log4qt/loggingevent.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>
#include <log4qt/propertyconfigurator.h>
#include <log4qt/rollingfileappender.h>
#include <log4qt/varia/listappender.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTranslator>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <fcntl.h>
#include <libintl.h>
#include <pthread.h>
#include <sys/stat.h>

using namespace Log4Qt;

namespace {
void setUp(FileAppender* appender, bool immediateFlush)
{
    appender->setImmediateFlush(immediateFlush);
    appender->activateOptions();
    LogManager::rootLogger()->addAppender(AppenderSharedPtr(appender));
}

LayoutSharedPtr messageLayout()
{
    return LayoutSharedPtr(new PatternLayout(QStringLiteral("%m%n")));
}

void logLine(const char* logger, const QString& text)
{
    LogManager::logger(QLatin1String(logger))->log(Level::INFO_INT, text);
}

void threadLine(int t, int i)
{
    logLine("thread", QStringLiteral("thread %1 %2").arg(t).arg(i));
}

void childLine(int k)
{
    logLine("child", QStringLiteral("child %1").arg(k));
}

// A roll-over runs with the output held: a fork from there must not wait for
// that output. Only the process that made the appender starts tools: a child
// that rolls the file over (it may) would number its own children as its
// parent does.
class ToolStartingAppender : public RollingFileAppender
{
public:
    using RollingFileAppender::RollingFileAppender;
    std::vector<pid_t> children; // changed only in rollOver(), one at a time

protected:
    void rollOver() override
    {
        RollingFileAppender::rollOver();
        if (::getpid() != mOwner)
            return;
        const pid_t pid = ForkScenario::forkChild(childLine, int(children.size()));
        if (pid > 0)
            children.push_back(pid);
    }

private:
    const pid_t mOwner = ::getpid();
};

// Whether thread @p tid of this process is in a write(2) call.
bool inWrite(pid_t tid)
{
    QFile syscall(QStringLiteral("/proc/self/task/%1/syscall").arg(tid));
    return syscall.open(QIODevice::ReadOnly) && syscall.readAll().startsWith("1 ");
}

int stuckPipe(const QString& fifo, const QString& fileName)
{
    const QByteArray fifoPath = QFile::encodeName(fifo);
    if (::mkfifo(fifoPath.constData(), 0600) != 0)
        return 3;
    // Opened for reading first, so that the appender's open does not wait;
    // filled up, so that the appender's first write waits for a reader.
    const int reader = ::open(fifoPath.constData(), O_RDONLY | O_NONBLOCK);
    const int filler = ::open(fifoPath.constData(), O_WRONLY | O_NONBLOCK);
    if (reader < 0 || filler < 0)
        return 3;
    const std::string block(4096, 'x');
    while (::write(filler, block.data(), block.size()) > 0) { }
    ::close(filler);

    auto* stuck = new FileAppender(messageLayout(), fifo, false);
    stuck->activateOptions();
    Logger* const stuckLogger = LogManager::logger(QStringLiteral("stuck"));
    stuckLogger->setAdditivity(false);
    stuckLogger->addAppender(AppenderSharedPtr(stuck));
    setUp(new FileAppender(messageLayout(), fileName, false), true);

    std::atomic<pid_t> writer { 0 };
    std::thread thread([&writer] {
        writer.store(pid_t(::gettid()));
        logLine("stuck", QStringLiteral("stuck"));
    });
    while (writer.load() == 0 || !inWrite(writer.load()))
        ::poll(nullptr, 0, 5);

    const pid_t pid = ForkScenario::forkChild(childLine, 0);
    const int result = ForkScenario::reap(std::vector<pid_t>(pid > 0 ? 1 : 0, pid), pid > 0 ? 0 : 1);
    // Drained, the FIFO lets the stuck line through.
    int flags = ::fcntl(reader, F_GETFL);
    ::fcntl(reader, F_SETFL, flags & ~O_NONBLOCK);
    char buffer[4096];
    std::thread drain([reader, &buffer] {
        while (::read(reader, buffer, sizeof buffer) > 0) { }
    });
    thread.join();
    LogManager::resetConfiguration();
    drain.join();
    return result;
}

// Four threads log 2000 lines each into a rolling file of at most 2 KiB
// whose every roll-over forks a child, while @p meanwhile runs now and then
// in the calling thread; prints "rolled <n>" and reaps those children.
int toolStartingRun(const QString& fileName, bool immediateFlush, const std::function<void()>& meanwhile)
{
    auto* appender = new ToolStartingAppender(messageLayout(), fileName, false);
    appender->setMaximumFileSize(2 * 1024);
    appender->setMaxBackupIndex(1000000);
    setUp(appender, immediateFlush);
    std::atomic<int> running { ForkScenario::kThreads };
    std::vector<std::thread> threads;
    for (int t = 0; t < ForkScenario::kThreads; ++t) {
        threads.emplace_back([t, &running] {
            for (int i = 0; i < 2000; ++i)
                threadLine(t, i);
            running.fetch_sub(1);
        });
    }
    while (meanwhile && running.load() > 0)
        meanwhile();
    for (std::thread& thread : threads)
        thread.join();
    // Once the threads' batches are written out the file rolls over no
    // more: every child has been made. (Not by close(): a child forked
    // from a roll-over during it would find the output closed.)
    WriterAppender::flushAll();
    const std::vector<pid_t> children = appender->children;
    std::printf("rolled %d\n", int(children.size()));
    return ForkScenario::reap(children, 0);
}

// Another thread forks while a roll-over forks: neither may wait for the
// other (glibc runs the fork handlers of one fork at a time).
int twoForks(bool bStartDetached, const QString& fileName)
{
    int forks = 0;
    bool failed = false;
    const int result = toolStartingRun(fileName, true, [&] {
        if (bStartDetached) {
            failed = !QProcess::startDetached(QStringLiteral("true"), {}) || failed;
        } else {
            const pid_t pid = ::fork();
            if (pid == 0)
                ::_exit(0);
            int status = 0;
            failed = pid < 0 || ::waitpid(pid, &status, 0) != pid || status != 0 || failed;
        }
        ++forks;
    });
    std::printf("forks %s\n", failed || forks == 0 ? "failed" : "ok");
    return result;
}

// A rolling file of at most 1 KiB that keeps every backup, appended to.
RollingFileAppender* smallRollingFile(const QString& fileName, bool immediateFlush)
{
    auto* appender = new RollingFileAppender(messageLayout(), fileName, false);
    appender->setAppendFile(true);
    appender->setMaximumFileSize(1024);
    appender->setMaxBackupIndex(1000000);
    setUp(appender, immediateFlush);
    return appender;
}

// Logs "<prefix> 0" to "<prefix> <count - 1>".
void logLines(const char* prefix, int count)
{
    for (int i = 0; i < count; ++i)
        logLine(prefix, QStringLiteral("%1 %2").arg(QLatin1String(prefix)).arg(i));
}

// A child that gives its lines to a file of its own rolls that one over.
int ownFile(const QString& fileName, const QString& childFile)
{
    RollingFileAppender* appender = smallRollingFile(fileName, true);
    logLine("parent", QStringLiteral("parent 0"));
    const pid_t pid = ::fork();
    if (pid == 0) {
        appender->setFile(childFile);
        appender->activateOptions();
        logLines("own", 3000);
        std::exit(appender->errorString().isEmpty() ? 0 : 1);
    }
    return ForkScenario::reap(std::vector<pid_t>(pid > 0 ? 1 : 0, pid), pid > 0 ? 0 : 1);
}

// A child that outlives its parent, as daemon(3) makes one (which changes
// to "/" unless told not to).
int daemonChild(const QString& fileName, const QString& done, const QString& directory)
{
    RollingFileAppender* appender = smallRollingFile(fileName, true);
    logLine("parent", QStringLiteral("parent 0"));
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid > 0 ? 0 : 1;
    ::setsid();
    if (!directory.isEmpty() && ::chdir(QFile::encodeName(directory).constData()) != 0)
        std::exit(1);
    logLines("daemon", 3000);
    // Made whole under another name first: the test waits for the name.
    QFile marker(done + QStringLiteral(".part"));
    const bool written = marker.open(QIODevice::WriteOnly) && marker.write(appender->errorString().toUtf8() + '\n') > 0;
    marker.close();
    std::exit(written && marker.rename(done) ? 0 : 1);
}

// Lines "<prefix> 0" to "<prefix> 2999"; false when the appender reported
// an error.
bool sharedLines(const char* prefix, RollingFileAppender* appender)
{
    logLines(prefix, 3000);
    appender->close();
    return appender->errorString().isEmpty();
}

// Two processes log into one rolling file at once: a forked child through the
// appender it inherited, or another program. Each waits for the other to be
// ready, so that their lines mix.
int shared(const char* program, bool bExec, bool immediateFlush, const QString& fileName)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return 1;
    RollingFileAppender* appender = smallRollingFile(fileName, immediateFlush);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (bExec) {
            const std::string fd = std::to_string(ready[1]);
            const QByteArray file = QFile::encodeName(fileName);
            ::execl(program, program, "writer", immediateFlush ? "1" : "0", file.constData(), fd.c_str(), nullptr);
            ::_exit(3);
        }
        const char go = 'g';
        if (::write(ready[1], &go, 1) != 1)
            ::_exit(3);
        std::exit(sharedLines("c", appender) ? 0 : 1);
    }
    ::close(ready[1]);
    char go = 0;
    const bool started = pid > 0 && ::read(ready[0], &go, 1) == 1;
    const bool ok = sharedLines("p", appender);
    return ForkScenario::reap(std::vector<pid_t>(pid > 0 ? 1 : 0, pid), started && ok ? 0 : 1);
}

int writer(bool immediateFlush, const QString& fileName, int ready)
{
    RollingFileAppender* appender = smallRollingFile(fileName, immediateFlush);
    const char go = 'g';
    if (::write(ready, &go, 1) != 1)
        return 3;
    ::close(ready);
    return sharedLines("c", appender) ? 0 : 1;
}
// Where another thread holds a lock at the fork: it waits there until the
// child has been reaped. Only threads other than the main one wait.
struct Holder
{
    static inline std::atomic<bool> entered { false };
    static inline std::atomic<bool> released { false };
    static inline std::thread::id main;

    static void waitHere()
    {
        if (std::this_thread::get_id() == main)
            return;
        entered.store(true);
        while (!released.load())
            ::poll(nullptr, 0, 1);
    }
};

// A layout of a program: only format(), which holds the line "block".
class BlockingLayout : public Layout
{
public:
    QString format(const LoggingEvent& event) override
    {
        if (event.message() == QLatin1String("block"))
            Holder::waitHere();
        return event.message() + QLatin1Char('\n');
    }
};

// An appender of a program whose name() or requiresLayout() waits.
class BlockingAppender : public AppenderSkeleton
{
public:
    bool bBlockName = false;
    bool bBlockRequiresLayout = false;
    bool bBlockActivation = false;

    QString name() const override
    {
        if (bBlockName)
            Holder::waitHere();
        return AppenderSkeleton::name();
    }
    bool requiresLayout() const override
    {
        if (bBlockRequiresLayout)
            Holder::waitHere();
        return false;
    }
    void activateOptions() override
    {
        if (bBlockActivation)
            Holder::waitHere();
        AppenderSkeleton::activateOptions();
    }

protected:
    void append(const LoggingEvent&) override { }
};

Appender* createBlockingActivation()
{
    auto* appender = new BlockingAppender;
    appender->bBlockActivation = true;
    return appender;
}

int heldLock(const QString& which, const QString& fileName)
{
    Holder::main = std::this_thread::get_id();
    const LayoutSharedPtr layout(new BlockingLayout);
    layout->setHeader(QStringLiteral("header\n"));
    layout->setFooter(QStringLiteral("footer\n"));
    Logger* const held = LogManager::logger(QStringLiteral("held"));
    held->setAdditivity(false);
    auto* blocking = new BlockingAppender;
    const AppenderSharedPtr blockingShared(blocking);
    std::function<void()> hold;
    std::function<bool()> inChild;
    const auto childLines = [](Logger* logger, int count) {
        for (int i = 0; i < count; ++i)
            logger->log(Level::INFO_INT, QStringLiteral("c %1").arg(i));
    };
    const bool bInParent = which == QLatin1String("headerfooterparent");
    if (which == QLatin1String("format") || which == QLatin1String("headerfooter") || bInParent) {
        auto* appender = new FileAppender(layout, fileName + QStringLiteral(".held"), false);
        appender->activateOptions();
        held->addAppender(AppenderSharedPtr(appender));
        hold = [held] { held->log(Level::INFO_INT, QStringLiteral("block")); };
        if (which == QLatin1String("format")) {
            inChild = [layout, fileName, childLines] {
                auto* rolling = new RollingFileAppender(layout, fileName, false);
                rolling->setMaximumFileSize(512);
                rolling->setMaxBackupIndex(1000000);
                rolling->activateOptions();
                Logger* const logger = LogManager::logger(QStringLiteral("c"));
                logger->setAdditivity(false);
                logger->addAppender(AppenderSharedPtr(rolling));
                childLines(logger, 300);
                return rolling->errorString().isEmpty();
            };
        } else {
            inChild = [layout, fileName] {
                FileAppender appender(layout, fileName, false);
                appender.activateOptions();
                appender.close();
                return appender.errorString().isEmpty();
            };
        }
    } else if (which == QLatin1String("appenderlist")) {
        blocking->activateOptions();
        blocking->bBlockName = true;
        held->addAppender(blockingShared);
        hold = [held] { held->removeAppender(QStringLiteral("none")); };
        inChild = [held, fileName, childLines] {
            auto* appender = new FileAppender(LayoutSharedPtr(new PatternLayout(QStringLiteral("%m%n"))), fileName);
            appender->activateOptions();
            held->addAppender(AppenderSharedPtr(appender));
            childLines(held, 10);
            return held->appenders().size() == 2;
        };
    } else if (which == QLatin1String("options")) {
        blocking->bBlockRequiresLayout = true;
        hold = [blocking] { blocking->activateOptions(); };
        inChild = [blocking] {
            blocking->close();
            return blocking->isClosed();
        };
    } else if (which == QLatin1String("configure")) {
        Factory::registerAppender(QStringLiteral("Test::BlockingActivation"), &createBlockingActivation);
        hold = [] {
            Properties properties;
            properties.setProperty(QStringLiteral("log4j.logger.held"), QStringLiteral("INFO, B"));
            properties.setProperty(QStringLiteral("log4j.appender.B"), QStringLiteral("Test::BlockingActivation"));
            PropertyConfigurator::configure(properties);
        };
        inChild = [fileName, childLines] {
            Properties properties;
            properties.setProperty(QStringLiteral("log4j.logger.c"), QStringLiteral("INFO, F"));
            properties.setProperty(QStringLiteral("log4j.additivity.c"), QStringLiteral("false"));
            properties.setProperty(QStringLiteral("log4j.appender.F"), QStringLiteral("org.apache.log4j.FileAppender"));
            properties.setProperty(QStringLiteral("log4j.appender.F.File"), fileName);
            properties.setProperty(
                QStringLiteral("log4j.appender.F.layout"), QStringLiteral("org.apache.log4j.PatternLayout"));
            properties.setProperty(QStringLiteral("log4j.appender.F.layout.ConversionPattern"), QStringLiteral("%m%n"));
            const bool ok = PropertyConfigurator::configure(properties);
            childLines(LogManager::logger(QStringLiteral("c")), 10);
            return ok;
        };
    } else {
        return 2;
    }
    std::thread holder(hold);
    while (!Holder::entered.load())
        ::poll(nullptr, 0, 1);
    if (bInParent) {
        const bool ok = inChild();
        std::printf("parent %s\n", ok ? "ok" : "failed");
        Holder::released.store(true);
        holder.join();
        LogManager::resetConfiguration();
        return ok ? 0 : 1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ForkScenario::gInForkedChild = true;
        std::exit(inChild() ? 0 : 1);
    }
    const int result = ForkScenario::reap(std::vector<pid_t>(pid > 0 ? 1 : 0, pid), pid > 0 ? 0 : 1);
    Holder::released.store(true);
    holder.join();
    LogManager::resetConfiguration();
    return result;
}

// Every line of the threads is an event of a second of its own, formatted
// with the layout directly (as a program may): each is converted to local
// time, which holds glibc's time zone lock for a moment.
PatternLayout* gLocalTimeLayout = nullptr;
FileAppender* gLocalTimeAppender = nullptr;

void localTimeLine(int t, int i)
{
    static const qint64 base = QDateTime::currentMSecsSinceEpoch();
    static Logger* const logger = LogManager::logger(QStringLiteral("thread"));
    const qint64 timeStamp = base + (qint64(t) * 100000000 + i) * 1000;
    (void)gLocalTimeLayout->format(
        LoggingEvent(logger, Level::INFO_INT, QStringLiteral("thread %1 %2").arg(t).arg(i), timeStamp));
}

void localTimeChildLine(int k)
{
    const qint64 timeStamp = QDateTime::currentMSecsSinceEpoch() - (qint64(k) + 1) * 1000;
    gLocalTimeAppender->doAppend(LoggingEvent(
        LogManager::logger(QStringLiteral("child")), Level::INFO_INT, QStringLiteral("child %1").arg(k), timeStamp));
}

// The forking thread itself holds a lock of the library: the program's code
// that the library calls under it forks, once, in the process that made it.
// The child goes on from there, out of the library's call.
struct OwnFork
{
    static inline pid_t owner = 0;
    static inline std::atomic<bool> armed { false };
    static inline pid_t child = -1;

    static void forkHere()
    {
        if (::getpid() != owner || !armed.exchange(false))
            return;
        child = ::fork();
        if (child == 0)
            ForkScenario::gInForkedChild = true;
    }
};

// An appender of a program that forks in name() or in activateOptions().
class ForkingAppender : public AppenderSkeleton
{
public:
    bool bForkInName = false;
    bool bForkInActivation = false;

    QString name() const override
    {
        if (bForkInName)
            OwnFork::forkHere();
        return AppenderSkeleton::name();
    }
    bool requiresLayout() const override { return false; }
    void activateOptions() override
    {
        if (bForkInActivation)
            OwnFork::forkHere();
        AppenderSkeleton::activateOptions();
    }

protected:
    void append(const LoggingEvent&) override { }
};

Appender* createForkingActivation()
{
    auto* appender = new ForkingAppender;
    appender->bForkInActivation = true;
    return appender;
}

// A layout of a program whose format() forks at the line "fork".
class ForkingLayout : public Layout
{
public:
    QString format(const LoggingEvent& event) override
    {
        if (event.message() == QLatin1String("fork"))
            OwnFork::forkHere();
        return event.message() + QLatin1Char('\n');
    }
};

// Configures logger "c" to log into @p fileName ("%m%n"), or with @p layout
// when given, and logs "c 0" to "c 9"; false on an error.
bool tenLinesInto(const QString& fileName, const LayoutSharedPtr& layout = LayoutSharedPtr())
{
    Logger* const logger = LogManager::logger(QStringLiteral("c"));
    logger->setAdditivity(false);
    bool ok = true;
    if (layout) {
        auto* appender = new FileAppender(layout, fileName, false);
        appender->activateOptions();
        logger->addAppender(AppenderSharedPtr(appender));
    } else {
        Properties properties;
        properties.setProperty(QStringLiteral("log4j.logger.c"), QStringLiteral("INFO, F"));
        properties.setProperty(QStringLiteral("log4j.appender.F"), QStringLiteral("org.apache.log4j.FileAppender"));
        properties.setProperty(QStringLiteral("log4j.appender.F.File"), fileName);
        properties.setProperty(
            QStringLiteral("log4j.appender.F.layout"), QStringLiteral("org.apache.log4j.PatternLayout"));
        properties.setProperty(QStringLiteral("log4j.appender.F.layout.ConversionPattern"), QStringLiteral("%m%n"));
        ok = PropertyConfigurator::configure(properties);
    }
    for (int i = 0; i < 10; ++i)
        logger->log(Level::INFO_INT, QStringLiteral("c %1").arg(i));
    return ok;
}

int ownLock(const QString& which, const QString& fileName)
{
    OwnFork::owner = ::getpid();
    std::function<void()> call; // holds the lock and calls the program's code
    std::function<bool()> inChild;
    Logger* const held = LogManager::logger(QStringLiteral("held"));
    held->setAdditivity(false);
    if (which == QLatin1String("appenderlist")) {
        // removeAppender("x") takes "x" off and then asks the next one's
        // name, which forks: in the child "x" is off, as in the parent.
        auto* forking = new ForkingAppender;
        forking->setName(QStringLiteral("f"));
        forking->activateOptions();
        forking->bForkInName = true;
        auto* removed = new ListAppender;
        removed->setName(QStringLiteral("x"));
        held->addAppender(AppenderSharedPtr(forking));
        held->addAppender(AppenderSharedPtr(removed));
        call = [held] { held->removeAppender(QStringLiteral("x")); };
        inChild = [held, fileName] {
            const QList<AppenderSharedPtr> appenders = held->appenders();
            if (appenders.size() != 1 || appenders.first()->name() != QLatin1String("f"))
                return false;
            auto* appender = new FileAppender(LayoutSharedPtr(new PatternLayout(QStringLiteral("%m%n"))), fileName);
            appender->activateOptions();
            held->addAppender(AppenderSharedPtr(appender));
            for (int i = 0; i < 10; ++i)
                held->log(Level::INFO_INT, QStringLiteral("c %1").arg(i));
            return held->appenders().size() == 2;
        };
    } else if (which == QLatin1String("configure")) {
        Factory::registerAppender(QStringLiteral("Test::ForkingActivation"), &createForkingActivation);
        static bool configured = false;
        call = [] {
            Properties properties;
            properties.setProperty(QStringLiteral("log4j.logger.held"), QStringLiteral("INFO, B"));
            properties.setProperty(QStringLiteral("log4j.appender.B"), QStringLiteral("Test::ForkingActivation"));
            configured = PropertyConfigurator::configure(properties);
        };
        // The child ends the configuration it forked in, then configures anew.
        inChild = [fileName] { return configured && tenLinesInto(fileName); };
    } else if (which == QLatin1String("format")) {
        const LayoutSharedPtr layout(new ForkingLayout);
        auto* appender = new FileAppender(layout, fileName + QStringLiteral(".held"), false);
        appender->activateOptions();
        held->addAppender(AppenderSharedPtr(appender));
        call = [held] { held->log(Level::INFO_INT, QStringLiteral("fork")); };
        inChild = [layout, fileName] { return tenLinesInto(fileName, layout); };
    } else {
        return 2;
    }
    OwnFork::armed.store(true);
    call();
    if (ForkScenario::gInForkedChild)
        std::exit(inChild() ? 0 : 1);
    const pid_t pid = OwnFork::child;
    const int result = ForkScenario::reap(std::vector<pid_t>(pid > 0 ? 1 : 0, pid), pid > 0 ? 0 : 1);
    LogManager::resetConfiguration();
    return result;
}

// Whether thread @p tid of this process waits in futex(2), read without
// allocating (another thread may be stopped inside malloc()).
bool inFutexWait(pid_t tid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/syscall", int(tid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[8] = {};
    const ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return size > 4 && std::strncmp(text, "202 ", 4) == 0;
}

// A thread stopped by a signal where it is: its handler waits until released.
struct Stopped
{
    static inline std::atomic<bool> stopped { false };
    static inline std::atomic<bool> released { false };

    static void handler(int)
    {
        stopped.store(true);
        while (!released.load())
            ::poll(nullptr, 0, 1);
        stopped.store(false);
    }
};

// What a thread does over and over while it holds a lock for a moment
// (loop), what waits for that lock (probe; neither allocates while it holds
// or waits), and what a child does with what the lock guards (child).
struct StoppedCase
{
    std::function<void()> loop;
    std::function<void()> probe;
    std::function<bool()> child;
    // The lock is one that the library should not take at all: a fork is
    // made also when no thread was caught inside it, after fewer attempts.
    bool bForkUncaught = false;
    int attempts = 20000;
    // The lock is one of glibc's or Qt's, which the child does not get new:
    // a probe under way at the fork (waiting has a part in some of them)
    // would leave it held there too.
    bool bProbeDoneFirst = false;
};

// Probes done (see stoppedInside()). Of static storage in the program, below
// the libraries and the stacks: fork() copies memory in the order of its
// addresses, so a child that finds a probe done here finds the lock that it
// took released too.
std::atomic<int> gProbesDone { 0 };

// A thread stopped inside a lock at the fork: "loop" runs in a thread that a
// signal stops now and then; when "probe" in another thread then waits, the
// stopped thread is inside the lock, and the main thread forks. The stopped
// thread goes on once the fork is made, or once the fork waits (for a lock
// that fork() takes), whichever comes first. The child runs "child" and must
// end. With a lock of glibc or Qt, the probe itself takes it as soon as the
// stopped thread leaves it (or, waiting, has a part in it): a child whose
// copy was made before the probe was done is not counted, and all is tried
// again; the last of 21 tries counts. A fork that waits for the stopped
// thread is made after the probe is done, as a rule; one that does not wait
// never is. Prints "caught after <n>" and the children's summary.
int stoppedInside(const StoppedCase& scenario)
{
    struct sigaction action = {};
    action.sa_handler = &Stopped::handler;
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR1, &action, nullptr);
    std::atomic<bool> stop { false };
    std::thread looping([&] {
        while (!stop.load())
            scenario.loop();
    });
    std::atomic<int> probeRequests { 0 };
    std::atomic<pid_t> prober { 0 };
    std::thread probing([&] {
        prober.store(pid_t(::gettid()));
        for (int done = 0; !stop.load();) {
            if (probeRequests.load() == done) {
                ::poll(nullptr, 0, 0);
                continue;
            }
            scenario.probe();
            gProbesDone.store(++done);
        }
    });
    while (prober.load() == 0)
        ::poll(nullptr, 0, 1);
    const auto finish = [&](int result) {
        stop.store(true);
        looping.join();
        probing.join();
        return result;
    };
    constexpr int kInconclusive = 3; // the child's copy was made while the probe was under way
    constexpr int kTries = 20; // the last one counts whatever the probe did
    for (int tries = 0;; ++tries) {
        int attempt = 0;
        bool caught = false;
        int request = 0;
        for (; attempt < scenario.attempts && !caught; ++attempt) {
            Stopped::released.store(false);
            ::pthread_kill(looping.native_handle(), SIGUSR1);
            while (!Stopped::stopped.load())
                ::poll(nullptr, 0, 0);
            request = probeRequests.fetch_add(1) + 1;
            while (gProbesDone.load() != request && !inFutexWait(prober.load()))
                ::poll(nullptr, 0, 0);
            caught = gProbesDone.load() != request;
            if (!caught) {
                Stopped::released.store(true);
                while (Stopped::stopped.load())
                    ::poll(nullptr, 0, 0);
            }
        }
        if (tries == 0) {
            std::printf(caught ? "caught after %d\n" : "not caught in %d\n", attempt);
            std::fflush(stdout);
        }
        if (!caught && !scenario.bForkUncaught)
            return finish(1);
        const pid_t self = pid_t(::gettid());
        std::atomic<int> forkState { 1 }; // 1 while forking, 2 once fork() returned
        std::thread watching([&] {
            while (forkState.load() == 1 && !inFutexWait(self))
                ::poll(nullptr, 0, 1);
            Stopped::released.store(true);
        });
        const pid_t pid = ::fork();
        if (pid == 0) {
            ForkScenario::gInForkedChild = true;
            if (scenario.bProbeDoneFirst && caught && gProbesDone.load() != request && tries < kTries)
                std::_Exit(kInconclusive);
            std::exit(scenario.child() ? 0 : 1);
        }
        forkState.store(2);
        watching.join();
        // Wait for the probe, so that the next try starts from a quiet lock.
        while (gProbesDone.load() != request)
            ::poll(nullptr, 0, 0);
        int status = 0;
        bool reaped = false;
        for (int waited = 0; pid > 0 && waited < 2000 && !reaped; ++waited) {
            reaped = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!reaped)
                ::poll(nullptr, 0, 1);
        }
        const bool ended = reaped && WIFEXITED(status);
        if (ended && WEXITSTATUS(status) == kInconclusive)
            continue;
        if (!reaped) // reap() waits for it further
            return finish(ForkScenario::reap(std::vector<pid_t>(pid > 0 ? 1 : 0, pid), pid > 0 ? 0 : 1));
        const int failed = ended && WEXITSTATUS(status) == 0 ? 0 : 1;
        std::printf("children 1 unfinished 0 failed %d\n", failed);
        std::fflush(stdout);
        return finish(failed);
    }
}

// A file appender of "<date> %m%n" with a Qt date format: its lines are
// converted to local time through Qt, which takes Qt's environment lock.
bool logQtDateLines(const QString& fileName)
{
    auto* appender = new FileAppender(
        LayoutSharedPtr(new PatternLayout(QStringLiteral("%d{yyyy.MM.dd HH:mm:ss.zzz} %m%n"))), fileName, false);
    appender->activateOptions();
    Logger* const logger = LogManager::logger(QStringLiteral("c"));
    logger->addAppender(AppenderSharedPtr(appender));
    for (int i = 0; i < 10; ++i)
        logger->log(Level::INFO_INT, QStringLiteral("c %1").arg(i));
    return appender->errorString().isEmpty();
}

int stopped(const QString& which, const QString& fileName)
{
    StoppedCase scenario;
    if (which == QLatin1String("environment")) {
        // A configuration whose value refers to variables that are not set,
        // as a file may hold many.
        static const Properties properties = [] {
            QString value;
            for (int i = 0; i < 50; ++i)
                value += QStringLiteral("${LOG4QT_FORK_UNSET_%1}").arg(i);
            Properties made;
            made.setProperty(QStringLiteral("log4j.rootLogger"), value + QStringLiteral("INFO"));
            return made;
        }();
        scenario.loop = [] { PropertyConfigurator::configure(properties); };
        scenario.probe = [] { (void)qEnvironmentVariableIsSet("LOG4QT_FORK_UNSET_0"); };
        scenario.child = [fileName] { return logQtDateLines(fileName); };
        scenario.bProbeDoneFirst = true;
    } else if (which == QLatin1String("factory")) {
        static const QString none = QStringLiteral("NoSuchAppender");
        scenario.loop = [] { delete Factory::createAppender(none); };
        scenario.probe = [] { delete Factory::createAppender(none); };
        scenario.child = [] {
            std::unique_ptr<Appender> appender(Factory::createAppender(QStringLiteral("ListAppender")));
            return appender != nullptr;
        };
    } else if (which == QLatin1String("configurationerrors")) {
        scenario.loop = [] { (void)ConfiguratorHelper::configureError(); };
        scenario.probe = [] { (void)ConfiguratorHelper::configureError(); };
        scenario.child = [] {
            Properties properties;
            properties.setProperty(QStringLiteral("log4j.rootLogger"), QStringLiteral("INFO, X"));
            properties.setProperty(QStringLiteral("log4j.appender.X"), QStringLiteral("NoSuchAppender"));
            return !PropertyConfigurator::configure(properties) && !ConfiguratorHelper::configureError().isEmpty();
        };
    } else if (which == QLatin1String("qtmessages")) {
        scenario.loop = [] { (void)LogManager::handleQtMessages(); };
        scenario.probe = [] { (void)LogManager::handleQtMessages(); };
        scenario.child = [] {
            LogManager::setHandleQtMessages(true);
            return LogManager::handleQtMessages();
        };
    } else if (which == QLatin1String("errorguard")) {
        static auto* const appender = new ListAppender;
        appender->setName(QStringLiteral("held"));
        scenario.loop = [] { (void)appender->errorString(); };
        scenario.probe = [] { (void)appender->name(); };
        scenario.child = [] {
            appender->setName(QStringLiteral("child"));
            return appender->name() == QLatin1String("child") && appender->errorString().isEmpty();
        };
    } else if (which == QLatin1String("listappender")) {
        static auto* const appender = new ListAppender;
        appender->activateOptions();
        Logger* const logger = LogManager::logger(QStringLiteral("list"));
        logger->addAppender(AppenderSharedPtr(appender));
        for (int i = 0; i < 100; ++i)
            logger->log(Level::INFO_INT, QStringLiteral("parent %1").arg(i));
        scenario.loop = [] { (void)appender->list(); };
        scenario.probe = [] { (void)appender->list(); };
        // What the vanished thread held is left alone: the list starts empty.
        scenario.child = [logger] {
            logger->log(Level::INFO_INT, QStringLiteral("child"));
            const QList<LoggingEvent> events = appender->list();
            return events.size() == 1 && events.first().message() == QLatin1String("child");
        };
    } else if (which == QLatin1String("messagecatalogs") || which == QLatin1String("translator")) {
        // A configuration file that cannot be read: a loop of links (a text
        // from strerror(), which reads glibc's message catalogs under their
        // lock), or a directory (a text that Qt would translate, under the
        // lock of its translators). The lock's writer waits for the reader
        // stopped inside it: setting the text domain, installing a
        // translator.
        static QString unreadable;
        static QTranslator* const notInstalled = [] {
            static int argc = 1;
            static char name[] = "log4qt_fork_helper";
            static char* argv[] = { name, nullptr };
            new QCoreApplication(argc, argv);
            // Installed translators, as a translated program has: each text
            // that Qt translates goes through all of them under the lock.
            for (int i = 0; i < 1000; ++i)
                QCoreApplication::installTranslator(new QTranslator);
            return new QTranslator;
        }();
        const bool bCatalogs = which == QLatin1String("messagecatalogs");
        unreadable = fileName + (bCatalogs ? QStringLiteral(".loop") : QStringLiteral(".directory"));
        const QByteArray path = QFile::encodeName(unreadable);
        if (bCatalogs ? ::symlink(path.constData(), path.constData()) != 0 : ::mkdir(path.constData(), 0755) != 0)
            return 2;
        // The loop's reports of the file are not the child's.
        static int parentErrors = ::dup(STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(devNull, STDERR_FILENO);
        ::close(devNull);
        scenario.loop = [] { PropertyConfigurator::configure(unreadable); };
        if (bCatalogs) {
            // The default domain: nothing is allocated.
            scenario.probe = [] { (void)::textdomain("messages"); };
            scenario.child = [] {
                ::dup2(parentErrors, STDERR_FILENO);
                return ::textdomain("messages") != nullptr;
            };
        } else {
            // Removing a translator that is not installed allocates nothing.
            scenario.probe = [] { QCoreApplication::removeTranslator(notInstalled); };
            scenario.child = [] {
                ::dup2(parentErrors, STDERR_FILENO);
                // An empty translator is installed, but reported false.
                QTranslator* const translator = new QTranslator;
                QCoreApplication::installTranslator(translator);
                return QCoreApplication::removeTranslator(translator);
            };
        }
        scenario.bForkUncaught = true;
        scenario.attempts = 4000;
        scenario.bProbeDoneFirst = true;
    } else {
        return 2;
    }
    return stoppedInside(scenario);
}

int firstUse(const QString& which, int delayUs, const QString& fileName)
{
    std::function<void()> use;
    if (which == QLatin1String("localtime")) {
        auto* appender = new FileAppender(
            LayoutSharedPtr(new PatternLayout(QStringLiteral("%d %m%n"))), fileName, false);
        appender->activateOptions();
        LogManager::rootLogger()->addAppender(AppenderSharedPtr(appender));
        use = [] { LogManager::rootLogger()->log(Level::INFO_INT, QStringLiteral("line")); };
    } else if (which == QLatin1String("factory")) {
        use = [] { delete Factory::createAppender(QStringLiteral("ListAppender")); };
    } else if (which == QLatin1String("configurator")) {
        use = [] { (void)ConfiguratorHelper::instance(); };
    } else {
        return 2;
    }
    return ForkScenario::firstUseAtForks(delayUs, use);
}
} // namespace

// What the vanished threads of a forked child referred to is not the child's
// leak: the check at exit belongs to the parent.
extern "C" int __lsan_is_turned_off()
{
    return ForkScenario::gInForkedChild ? 1 : 0;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "buffered") == 0) {
        setUp(new FileAppender(messageLayout(), QString::fromLocal8Bit(argv[2]), false), false);
        for (int i = 0; i < 3; ++i)
            logLine("parent", QStringLiteral("parent %1").arg(i));
        // The child's exit must not write the three lines the parent holds.
        const pid_t pid = ForkScenario::forkChild(childLine, 0);
        return ForkScenario::reap(std::vector<pid_t>(pid > 0 ? 1 : 0, pid), pid > 0 ? 0 : 1);
    }
    if (argc == 6 && std::strcmp(argv[1], "threads") == 0) {
        setUp(new FileAppender(messageLayout(), QString::fromLocal8Bit(argv[5]), false), std::atoi(argv[2]) != 0);
        static const bool reset = std::strcmp(argv[4], "reset") == 0;
        return ForkScenario::run(std::atoi(argv[3]), threadLine, [](int k) {
            childLine(k);
            // Closing the appenders waits for the events under way to them.
            if (reset)
                LogManager::resetConfiguration();
        });
    }
    if (argc == 5 && std::strcmp(argv[1], "rolling") == 0) {
        auto* appender = new RollingFileAppender(messageLayout(), QString::fromLocal8Bit(argv[4]), false);
        appender->setMaximumFileSize(16 * 1024);
        appender->setMaxBackupIndex(1000000);
        setUp(appender, std::atoi(argv[2]) != 0);
        return ForkScenario::run(std::atoi(argv[3]), threadLine, childLine);
    }
    if (argc == 4 && std::strcmp(argv[1], "forkinrollover") == 0)
        return toolStartingRun(QString::fromLocal8Bit(argv[3]), std::atoi(argv[2]) != 0, {});
    if (argc == 4 && std::strcmp(argv[1], "twoforks") == 0)
        return twoForks(std::strcmp(argv[2], "startdetached") == 0, QString::fromLocal8Bit(argv[3]));
    if (argc == 6 && std::strcmp(argv[1], "forkduringroll") == 0) {
        auto* appender = new RollingFileAppender(messageLayout(), QString::fromLocal8Bit(argv[5]), false);
        appender->setMaxBackupIndex(std::atoi(argv[2]));
        appender->setMaximumFileSize(std::atoi(argv[3]));
        setUp(appender, true);
        static RollingFileAppender* const rolling = appender;
        return ForkScenario::run(std::atoi(argv[4]), threadLine, [](int k) {
            childLine(k);
            if (!rolling->errorString().isEmpty())
                std::exit(1);
        });
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "daemon") == 0)
        return daemonChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
            argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString());
    if (argc == 4 && std::strcmp(argv[1], "heldlock") == 0)
        return heldLock(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "localtime") == 0) {
        gLocalTimeLayout = new PatternLayout(QStringLiteral("%d %m%n"));
        gLocalTimeAppender
            = new FileAppender(LayoutSharedPtr(gLocalTimeLayout), QString::fromLocal8Bit(argv[3]), false);
        gLocalTimeAppender->activateOptions();
        const AppenderSharedPtr keep(gLocalTimeAppender);
        return ForkScenario::run(std::atoi(argv[2]), localTimeLine, localTimeChildLine);
    }
    if (argc == 4 && std::strcmp(argv[1], "ownlock") == 0)
        return ownLock(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 5 && std::strcmp(argv[1], "firstuse") == 0)
        return firstUse(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "stopped") == 0)
        return stopped(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "ownfile") == 0)
        return ownFile(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 5 && std::strcmp(argv[1], "shared") == 0)
        return shared(
            argv[0], std::strcmp(argv[2], "exec") == 0, std::atoi(argv[3]) != 0, QString::fromLocal8Bit(argv[4]));
    if (argc == 5 && std::strcmp(argv[1], "writer") == 0)
        return writer(std::atoi(argv[2]) != 0, QString::fromLocal8Bit(argv[3]), std::atoi(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "stuckpipe") == 0)
        return stuckPipe(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    return 2;
}
