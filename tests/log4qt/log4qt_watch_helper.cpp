// Copyright (c) ZORV framework developers. All rights reserved.
//
// Child program of tst_watch: a watched configuration and a change of the
// working directory are process-wide, so each scenario runs in a process of
// its own. It runs the steps that its standard input gives, one a line, and
// answers each with one line:
//   watch <file>              configureAndWatch(file)       -> "configured <0|1>"
//   watch-from-thread <file>  the same from another thread  -> "configured <0|1>"
//   configure <file>          configure(file)               -> "configured <0|1>"
//   cd <directory>            chdir(2), the name's bytes     -> "cd <0|errno>"
//   log <WARN|INFO> <text>    <text> through the logger "w" -> "logged"
//   file                      file() of the root logger's first appender -> "file <name>"
//   events                    handles the events waiting   -> "events"
//   wait                      until the watch reports a re-read, at most 20 s:
//                             "changed <error 0|1>" or "no change"
// It ends at the end of its input.
#include <log4qt/fileappender.h>
#include <log4qt/helpers/configuratorhelper.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/propertyconfigurator.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <thread>

#include <unistd.h>

using namespace Log4Qt;

namespace {
void answer(const QByteArray& text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray configured(bool ok)
{
    return ok ? "configured 1" : "configured 0";
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        QByteArray line(buffer);
        line.chop(line.endsWith('\n') ? 1 : 0);
        const qsizetype blank = line.indexOf(' ');
        const QByteArray command = blank < 0 ? line : line.left(blank);
        const QByteArray argument = blank < 0 ? QByteArray() : line.mid(blank + 1);
        const QString name = QString::fromLocal8Bit(argument);
        if (command == "watch") {
            answer(configured(PropertyConfigurator::configureAndWatch(name)));
        } else if (command == "watch-from-thread") {
            bool ok = false;
            std::thread thread([&ok, &name] { ok = PropertyConfigurator::configureAndWatch(name); });
            thread.join();
            answer(configured(ok));
        } else if (command == "configure") {
            answer(configured(PropertyConfigurator::configure(name)));
        } else if (command == "cd") {
            answer("cd " + QByteArray::number(::chdir(argument.constData()) == 0 ? 0 : errno));
        } else if (command == "log") {
            const QByteArray level = argument.left(argument.indexOf(' '));
            const QString text = QString::fromLocal8Bit(argument.mid(level.size() + 1));
            LogManager::logger(QStringLiteral("w"))->log(level == "WARN" ? Level::WARN_INT : Level::INFO_INT, text);
            answer("logged");
        } else if (command == "file") {
            const QList<AppenderSharedPtr> appenders = LogManager::rootLogger()->appenders();
            const auto* file = appenders.isEmpty() ? nullptr : qobject_cast<FileAppender*>(appenders.first().data());
            answer("file " + (file ? QFile::encodeName(file->file()) : QByteArray("-")));
        } else if (command == "events") {
            QCoreApplication::processEvents();
            answer("events");
        } else if (command == "wait") {
            QEventLoop loop;
            QByteArray result = "no change";
            QObject::connect(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged, &loop,
                [&](const QString&, bool error) {
                    result = error ? "changed 1" : "changed 0";
                    loop.quit();
                });
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            loop.exec();
            answer(result);
        } else {
            answer("unknown step: " + line);
            return 2;
        }
    }
    LogManager::resetConfiguration();
    return 0;
}
