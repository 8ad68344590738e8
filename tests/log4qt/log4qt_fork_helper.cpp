// Copyright (c) ZORV framework developers. All rights reserved.
//
// Child program of tst_fork: logs through a file appender ("%m%n") and forks
// children that log and call exit().
// Usage: log4qt_fork_helper buffered <file>
//            three buffered lines, then one child that logs "child 0"
//        log4qt_fork_helper threads <immediateFlush 0|1> <children> log|reset <file>
//            ForkScenario::run() with the given number of children, which
//            reset the configuration after their line with "reset"
#include "forkscenario.h"

#include <log4qt/fileappender.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>

#include <cstdlib>
#include <cstring>

using namespace Log4Qt;

namespace {
void setUp(const char* fileName, bool immediateFlush)
{
    auto* appender = new FileAppender(
        LayoutSharedPtr(new PatternLayout(QStringLiteral("%m%n"))), QString::fromLocal8Bit(fileName), false);
    appender->setImmediateFlush(immediateFlush);
    appender->activateOptions();
    LogManager::rootLogger()->addAppender(AppenderSharedPtr(appender));
}

void logLine(const char* logger, const QString& text)
{
    LogManager::logger(QLatin1String(logger))->log(Level::INFO_INT, text);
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
        setUp(argv[2], false);
        for (int i = 0; i < 3; ++i)
            logLine("parent", QStringLiteral("parent %1").arg(i));
        // The child's exit must not write the three lines the parent holds.
        const pid_t pid
            = ForkScenario::forkChild([](int k) { logLine("child", QStringLiteral("child %1").arg(k)); }, 0);
        return ForkScenario::reap(std::vector<pid_t>(pid > 0 ? 1 : 0, pid), pid > 0 ? 0 : 1);
    }
    if (argc == 6 && std::strcmp(argv[1], "threads") == 0) {
        setUp(argv[5], std::atoi(argv[2]) != 0);
        static const bool reset = std::strcmp(argv[4], "reset") == 0;
        return ForkScenario::run(
            std::atoi(argv[3]), [](int t, int i) { logLine("thread", QStringLiteral("thread %1 %2").arg(t).arg(i)); },
            [](int k) {
                logLine("child", QStringLiteral("child %1").arg(k));
                // Closing the appenders waits for the events under way to them.
                if (reset)
                    LogManager::resetConfiguration();
            });
    }
    return 2;
}
