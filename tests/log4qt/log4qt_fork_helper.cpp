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
#include "forkscenario.h"

#include <log4qt/fileappender.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>
#include <log4qt/rollingfileappender.h>

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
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
// that output.
class ToolStartingAppender : public RollingFileAppender
{
public:
    using RollingFileAppender::RollingFileAppender;
    std::vector<pid_t> children; // changed only in rollOver(), one at a time

protected:
    void rollOver() override
    {
        RollingFileAppender::rollOver();
        const pid_t pid = ForkScenario::forkChild(childLine, int(children.size()));
        if (pid > 0)
            children.push_back(pid);
    }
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
    if (argc == 4 && std::strcmp(argv[1], "forkinrollover") == 0) {
        auto* appender = new ToolStartingAppender(messageLayout(), QString::fromLocal8Bit(argv[3]), false);
        appender->setMaximumFileSize(2 * 1024);
        appender->setMaxBackupIndex(1000000);
        setUp(appender, std::atoi(argv[2]) != 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < ForkScenario::kThreads; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 2000; ++i)
                    threadLine(t, i);
            });
        }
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
    if (argc == 4 && std::strcmp(argv[1], "stuckpipe") == 0)
        return stuckPipe(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    return 2;
}
