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
#include "forkscenario.h"

#include <log4qt/fileappender.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>
#include <log4qt/rollingfileappender.h>

#include <cstdlib>
#include <cstring>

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
    return 2;
}
