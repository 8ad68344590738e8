// Copyright (c) ZORV framework developers. All rights reserved.
//
// Child program of tst_exitflush: logs through a buffered file appender and
// ends in the way the first argument names; the test then counts the lines.
// Usage: log4qt_exit_helper return|exit|fatal|qapp|static|idle <lines> <file>
#include <log4qt/fileappender.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <unistd.h>

using namespace Log4Qt;

namespace {
int gLines = 0;

// Constructed before the appender, so destroyed after the exit flush.
struct LateLogger
{
    bool active = false;
    ~LateLogger()
    {
        if (active)
            LogManager::logger(QStringLiteral("late"))
                ->log(Level::INFO_INT, QStringLiteral("line from a static destructor"));
    }
};
LateLogger gLate;

void setUp(const char* fileName)
{
    auto* appender = new FileAppender(
        LayoutSharedPtr(new PatternLayout(QStringLiteral("%p %m%n"))), QString::fromLocal8Bit(fileName), false);
    appender->setImmediateFlush(false);
    appender->activateOptions();
    LogManager::rootLogger()->addAppender(AppenderSharedPtr(appender));
}

void logLines()
{
    for (int i = 0; i < gLines; ++i)
        LogManager::logger(QStringLiteral("helper"))->log(Level::INFO_INT, QStringLiteral("line %1").arg(i));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const char* mode = argv[1];
    gLines = std::atoi(argv[2]);
    if (std::strcmp(mode, "qapp") == 0) {
        QCoreApplication app(argc, argv);
        setUp(argv[3]);
        logLines();
        return 0;
    }
    setUp(argv[3]);
    logLines();
    if (std::strcmp(mode, "exit") == 0)
        std::exit(3);
    if (std::strcmp(mode, "fatal") == 0) {
        LogManager::logger(QStringLiteral("helper"))->log(Level::FATAL_INT, QStringLiteral("about to crash"));
        std::abort(); // no exit handlers run
    }
    if (std::strcmp(mode, "static") == 0)
        gLate.active = true;
    if (std::strcmp(mode, "idle") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        ::_exit(0); // no exit handlers: only the periodic flush wrote the lines
    }
    return 0;
}
