// Copyright (c) ZORV framework developers. All rights reserved.
//
// Child program of tst_rolling, run as an unprivileged user or as the test's
// own: logs lines of 100 bytes ("line <n>", from 1 on) into a rolling file of
// at most 1000 bytes (appender "roll", "%m%n") in steps that its standard
// input asks for, so that the test can change the backups, or what is at the
// file's name, between two steps.
// Usage: log4qt_roll_helper <immediateFlush 0|1> <maxBackupIndex> <file>
//        then on standard input, once per step: "log <count>", or "cd <dir>"
//        to change the working directory; after each step it prints
//        "logged <n>: <errorString()>"; it ends at the end of input.
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/patternlayout.h>
#include <log4qt/rollingfileappender.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

using namespace Log4Qt;

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    auto* appender = new RollingFileAppender(
        LayoutSharedPtr(new PatternLayout(QStringLiteral("%m%n"))), QString::fromLocal8Bit(argv[3]), false);
    appender->setName(QStringLiteral("roll"));
    appender->setImmediateFlush(std::atoi(argv[1]) != 0);
    appender->setMaximumFileSize(1000);
    appender->setMaxBackupIndex(std::atoi(argv[2]));
    appender->activateOptions();
    if (!appender->isActive())
        return 2;
    Logger* logger = LogManager::rootLogger();
    logger->addAppender(AppenderSharedPtr(appender));
    int n = 0;
    char line[4096];
    while (std::fgets(line, sizeof line, stdin)) {
        int count = 0;
        if (std::strncmp(line, "cd ", 3) == 0) {
            line[std::strcspn(line, "\n")] = '\0';
            if (::chdir(line + 3) != 0)
                return 3;
        } else if (std::sscanf(line, "log %d", &count) != 1) {
            return 2;
        }
        for (int i = 0; i < count; ++i) {
            ++n;
            logger->log(Level::INFO_INT,
                QStringLiteral("line %1 ").arg(n, 4, 10, QLatin1Char('0')).leftJustified(99, QLatin1Char('.')));
        }
        std::printf("logged %d: %s\n", n, appender->errorString().toLocal8Bit().constData());
        std::fflush(stdout);
    }
    return 0;
}
