// Copyright (c) ZORV framework developers. All rights reserved.
//
// Drives a ZORVMainWindow for tst_helpbrowser. With the argument
// "--without-root-logger" it only constructs a window without creating the
// root logger and prints what the constructor threw. Otherwise it creates the
// root logger from the properties file given as the only argument, then reads
// one command per line on standard input and answers on standard output:
//   locale <iso>   switch the translation locale          -> "ok"
//   help <context> onInvokeHelp(context)                   -> "pid <n>"
//   help% <context> the same, context percent-encoded UTF-8 -> "pid <n>"
//   index          onHelpIndex()                           -> "pid <n>"
//   menu           trigger the Help menu's Help entry      -> "pid <n>"
//   cont           let the held browser run again          -> "ok"
//   release        onHelpFinished(0, NormalExit), as application code may
//                  call it                                 -> "ok"
//   delete         destroy the window                      -> "ok"
//   quit           end the program (and with it the browser)
// Commands joined by " && " on one line run one after the other without a
// return to the event loop in between, so nothing deferred runs among them.
// After a request the held browser (pid n, 0 when none) is stopped before the
// command bytes leave the window, so the test can read them from the browser's
// standard input before the browser does. Each end of a browser is reported
// as "finished <exit code> <exit status>" while the window is connected to it.
#include "ZORVLogger.h"
#include "ZORVLoggerBootstrap.h"
#include "zorvmainwindow.h"
#include "zorvtranslator.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class HelperWindow : public ZORVMainWindow
{
public:
    enum class Request { Context, Index, MenuEntry };

    void request(Request kind, const QString& helpContext = QString())
    {
        QProcess* const before = m_helpProcess;
        if (kind == Request::Context)
            onInvokeHelp(helpContext);
        else if (kind == Request::Index)
            onHelpIndex();
        else
            m_menus.value(QStringLiteral("Help"))->actions().value(0)->trigger();

        qint64 pid = 0;
        if (m_helpProcess) {
            pid = m_helpProcess->processId();
            ::kill(pid, SIGSTOP);
            if (m_helpProcess != before) {
                connect(m_helpProcess, &QProcess::finished, this, [](int exitCode, QProcess::ExitStatus status) {
                    reply("finished " + QByteArray::number(exitCode) + ' ' + QByteArray::number(int(status)));
                });
            }
            m_helpProcess->waitForBytesWritten(10000);
        }
        reply("pid " + QByteArray::number(pid));
    }

    void resume()
    {
        if (m_helpProcess)
            ::kill(m_helpProcess->processId(), SIGCONT);
        reply("ok");
    }

    static void reply(const QByteArray& line)
    {
        std::fwrite(line.constData(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // A browser killed by the test must not leave a core file behind.
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);

    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    if (qstrcmp(argv[1], "--without-root-logger") == 0) {
        try {
            ZORVMainWindow window;
            HelperWindow::reply("constructed");
        } catch (const ZORV::ZORVLogger::NotCreatedError&) {
            HelperWindow::reply("NotCreatedError");
        } catch (...) {
            HelperWindow::reply("other exception");
        }
        return 0;
    }
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString::fromLocal8Bit(argv[1]), false, QString(), true);

    auto window = std::make_unique<HelperWindow>();
    const auto run = [&](const QString& command) {
        if (command == QLatin1String("quit")) {
            app.quit();
        } else if (command.startsWith(QLatin1String("locale "))) {
            ZORV::setTranslationLocale(command.mid(7).toLatin1(), QStringLiteral("helper"));
            HelperWindow::reply("ok");
        } else if (!window) {
            HelperWindow::reply("no window");
        } else if (command.startsWith(QLatin1String("help "))) {
            window->request(HelperWindow::Request::Context, command.mid(5));
        } else if (command.startsWith(QLatin1String("help% "))) {
            window->request(HelperWindow::Request::Context,
                QString::fromUtf8(QByteArray::fromPercentEncoding(command.mid(6).toUtf8())));
        } else if (command == QLatin1String("index")) {
            window->request(HelperWindow::Request::Index);
        } else if (command == QLatin1String("menu")) {
            window->request(HelperWindow::Request::MenuEntry);
        } else if (command == QLatin1String("cont")) {
            window->resume();
        } else if (command == QLatin1String("release")) {
            window->onHelpFinished(0, QProcess::NormalExit);
            HelperWindow::reply("ok");
        } else if (command == QLatin1String("delete")) {
            window.reset();
            HelperWindow::reply("ok");
        }
    };
    QByteArray input;
    QSocketNotifier notifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&]() {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            notifier.setEnabled(false);
            app.quit();
            return;
        }
        input.append(buffer, n);
        qsizetype end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(input.left(end));
            input.remove(0, end + 1);
            const QStringList commands = line.split(QStringLiteral(" && "));
            for (const QString& command : commands)
                run(command);
        }
    });
    return app.exec();
}
