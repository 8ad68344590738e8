// Copyright (c) ZORV framework developers. All rights reserved.
//
// Child process of the application-frame tests: constructs one application
// object of the class chosen at build time (ZORV_PROBE_CLASS) and runs the
// scenario named by the first argument, reporting on standard output one
// line per observation. The working directory, HOME (and with it the project
// configuration file and the log directory) and USER come from the test.
#include ZORV_PROBE_HEADER

#include "ZORVLogger.h"
#include "ZORVLoggerBootstrap.h"
#include "event_seen.h"

#include <log4qt/appenderskeleton.h>
#include <log4qt/helpers/factory.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" int __cxa_atexit(void (*function)(void*), void* argument, void* dsoHandle);

namespace {

using App = ZORV_PROBE_CLASS;

void say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray arg(int argc, char** argv, int i)
{
    return i < argc ? QByteArray(argv[i]) : QByteArray();
}

// The base name comes percent-encoded, so that any byte can be passed.
QByteArray baseNameArg(int argc, char** argv, int i)
{
    return QByteArray::fromPercentEncoding(arg(argc, argv, i));
}

void reportNames(const ZORV::LoggerHandler& handler)
{
    say("postfix=" + handler.loggerNamePostfix().toUtf8());
    say("prefix=" + handler.loggerNamePrefix().toUtf8());
    say("LOG4QT_LOGDIR=" + qgetenv("LOG4QT_LOGDIR"));
    say(qEnvironmentVariableIsSet("LOG4QT_USER") ? "LOG4QT_USER=" + qgetenv("LOG4QT_USER")
                                                 : QByteArray("LOG4QT_USER unset"));
}

void reportLoggers(const ZORV::LoggerHandler& handler)
{
    say("base=" + QByteArray::fromStdString(handler.baseLogger().getLoggerName()));
    ZORV_LOG_ERROR(handler.baseLogger()) << "record of the base logger";
}

// Emits "<type letter>:<text>" items as Qt messages.
void emitMessages(const std::vector<QByteArray>& items)
{
    for (const QByteArray& item : items) {
        const char type = item.at(0);
        const QByteArray text = item.mid(2);
        switch (type) {
        case 'D':
            qDebug("%s", text.constData());
            break;
        case 'I':
            qInfo("%s", text.constData());
            break;
        case 'W':
            qWarning("%s", text.constData());
            break;
        case 'C':
            qCritical("%s", text.constData());
            break;
        case 'F':
            qFatal("%s", text.constData());
            break;
        }
    }
}

std::vector<QByteArray> restArgs(int argc, char** argv, int from)
{
    std::vector<QByteArray> items;
    for (int i = from; i < argc; ++i)
        items.push_back(argv[i]);
    return items;
}

// Messages emitted once the logging library has freed its loggers at exit.
// Each library's static objects are destroyed in the dynamic linker's
// clean-up; a handler registered for no library, before that clean-up is
// registered (from the executable's pre-initialisation array), runs after
// it. Plain pointers: nothing here may need destruction.
int s_lateFrom = 0;
int s_lateArgc = 0;
char** s_lateArgv = nullptr;

void emitLateMessages(void*)
{
    if (!s_lateArgv)
        return;
    std::vector<QByteArray> items;
    for (int i = s_lateFrom; i < s_lateArgc; ++i)
        items.emplace_back(s_lateArgv[i]);
    emitMessages(items);
}

void registerLateMessages(int, char**, char**)
{
    __cxa_atexit(emitLateMessages, nullptr, nullptr);
}

__attribute__((section(".preinit_array"), used)) void (*const s_preinit)(int, char**, char**) = &registerLateMessages;

class Thrower : public QObject
{
public:
    explicit Thrower(bool bInt)
        : m_bInt(bInt)
    { }

    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            if (m_bInt)
                throw 42;
            throw std::runtime_error("boom");
        }
        return QObject::event(e);
    }

private:
    const bool m_bInt;
};

// An appender whose every write throws, as a faulty custom appender might;
// properties name it "Probe::ThrowingAppender".
bool s_throwInt = false;

class ThrowingAppender : public Log4Qt::AppenderSkeleton
{
public:
    ThrowingAppender()
        : Log4Qt::AppenderSkeleton(false, nullptr)
    { }
    bool requiresLayout() const override { return false; }

protected:
    void append(const Log4Qt::LoggingEvent&) override
    {
        if (s_throwInt)
            throw 7;
        throw std::runtime_error("the appender failed");
    }
};

struct SaysWhenDestroyed
{
    ~SaysWhenDestroyed() { say("destroyed"); }
};

QByteArray childFate(int status)
{
    if (WIFSIGNALED(status))
        return "child=signal " + QByteArray::number(WTERMSIG(status));
    return "child=exit " + QByteArray::number(WEXITSTATUS(status));
}

// From inside exec(): forks, sends SIGTERM to the child only, and says whether
// the parent's loop was asked to quit. The child waits for the signal with it
// unblocked and, should a handler take it, ends with status 5.
void signalForkedChild()
{
    auto* quitSeen = new EventSeen(QEvent::Quit);
    quitSeen->setParent(qApp);
    qApp->installEventFilter(quitSeen);

    sigset_t term;
    sigset_t previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, &previous);
    const pid_t child = ::fork();
    if (child == 0) {
        sigset_t waiting = previous;
        sigdelset(&waiting, SIGTERM);
        ::sigsuspend(&waiting);
        ::_exit(5);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) {
        say("fork failed");
        QCoreApplication::exit(4);
        return;
    }
    ::kill(child, SIGTERM);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    say(childFate(status));

    // The child is gone, so whatever it handed over is readable by now; once
    // a descriptor made readable later has been served, that was too.
    int marker[2];
    if (::pipe(marker) != 0) {
        say("pipe failed");
        QCoreApplication::exit(4);
        return;
    }
    bool served = false;
    QSocketNotifier notifier(marker[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&served] { served = true; });
    [[maybe_unused]] const ssize_t written = ::write(marker[1], "x", 1);
    while (!served)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    notifier.setEnabled(false);
    ::close(marker[0]);
    ::close(marker[1]);
    say(quitSeen->seen ? "quit-requested" : "loop-running");
}

int runSignalScenario(const QByteArray& mode)
{
    SaysWhenDestroyed guard;
    // Ends a loop that a lost SIGTERM would leave running, with a status of
    // its own.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(3); });
    watchdog.start(20000);

    if (mode == "run") {
        QTimer::singleShot(0, qApp, [] { say("loop-running"); });
    } else if (mode == "fork") {
        QTimer::singleShot(0, qApp, &signalForkedChild);
    } else if (mode == "before-exec" || mode == "before-exec-processevents") {
        ::kill(::getpid(), SIGTERM);
        say("raised");
        if (mode == "before-exec-processevents") {
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            say("processed");
        }
    } else if (mode == "before-exec-local-loop") {
        // A start-up wait in a local loop serves the SIGTERM (raise() returns
        // after the handler ran, so the eventfd is readable in the loop's
        // first pass); Qt ignores quit() there, so the request must wait for
        // exec().
        std::raise(SIGTERM);
        say("raised");
        QEventLoop local;
        QTimer::singleShot(0, &local, [&local] { QTimer::singleShot(0, &local, &QEventLoop::quit); });
        local.exec();
        say("local-loop-done");
    } else {
        return 2;
    }
    const int rc = QCoreApplication::exec();
    say("exec=" + QByteArray::number(rc));
    return 0;
}

int runThrowScenario(const QByteArray& kind, bool bGuarded)
{
    Thrower thrower(kind == "int");
    QEvent direct(QEvent::User);
    try {
        const bool handled = QCoreApplication::sendEvent(&thrower, &direct);
        say(QByteArray("sendEvent=") + (handled ? "true" : "false"));
    } catch (int value) {
        say("caught int " + QByteArray::number(value));
        return 0;
    } catch (const std::exception& e) {
        say(QByteArray("escaped ") + e.what());
        return 0;
    }
    if (!bGuarded)
        return 0;

    // The same from inside the loop: the loop must go on to the next event.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTimer::singleShot(0, qApp, [] {
        say("loop-continued");
        QCoreApplication::exit(7);
    });
    say("exec=" + QByteArray::number(QCoreApplication::exec()));
    return 0;
}

int runWithApp(App& app, const QByteArray& scenario, int argc, char** argv)
{
    if (scenario == "names-props") {
        const QByteArray props = arg(argc, argv, 3);
        app.createLogger(baseNameArg(argc, argv, 2), props.isEmpty() ? nullptr : props.constData(), true);
        reportNames(app);
        reportLoggers(app);
    } else if (scenario == "names-ids") {
        app.createLogger(baseNameArg(argc, argv, 2), arg(argc, argv, 3).toInt(), arg(argc, argv, 4).toInt(), true);
        reportNames(app);
        reportLoggers(app);
    } else if (scenario == "already-created") {
        // argv[2]: "bootstrap" creates the root logger without the handler,
        // "twice" through a first createLogger.
        if (arg(argc, argv, 2) == "bootstrap")
            ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QStringLiteral("probe.props"), false, QString(), true);
        else
            app.createLogger("First", "probe.props", true);
        try {
            app.createLogger("ABC", "probe.props", true);
            say("created");
        } catch (const ZORV::ZORVLogger::AlreadyCreatedError&) {
            say("already-created");
        }
        reportNames(app);
        qWarning("warning after the failed set-up");
    } else if (scenario == "loggers") {
        try {
            app.baseLogger();
            say("baseLogger found");
        } catch (const ZORV::ZORVLogger::NotCreatedError&) {
            say("baseLogger not-created");
        }
        try {
            app.logger("X.Y");
            say("logger found");
        } catch (const ZORV::ZORVLogger::NotCreatedError&) {
            say("logger not-created");
        }
        app.createLogger(baseNameArg(argc, argv, 2), "probe.props", true);
        say("X.Y=" + QByteArray::fromStdString(app.logger("X.Y").getLoggerName()));
        say("Net=" + QByteArray::fromStdString(app.logger("Net").getLoggerName()));
        say("base=" + QByteArray::fromStdString(app.baseLogger().getLoggerName()));
    } else if (scenario == "identity") {
        auto* mixin = static_cast<ZORV::LoggerHandler*>(&app);
        say(QByteArray("metacast=") + (app.qt_metacast("ZORV::LoggerHandler") == mixin ? "mix-in" : "other"));
        say(QByteArray("getLoggerHandler=") + (ZORV::LoggerHandler::getLoggerHandler() == mixin ? "mix-in" : "other"));
        say(QByteArray("className=") + app.metaObject()->className());
        // Each library's own handler copy must route Qt messages.
        app.createLogger("ABC", "probe.props", true);
        qWarning("disk full");
    } else if (scenario == "emit") {
        app.createLogger("ABC", "probe.props", true);
        emitMessages(restArgs(argc, argv, 2));
        say("done");
    } else if (scenario == "emit-throwing") {
        // argv[2]: "int" or "std", the kind of exception the appender throws.
        s_throwInt = arg(argc, argv, 2) == "int";
        Log4Qt::Factory::registerAppender(
            QStringLiteral("Probe::ThrowingAppender"), []() -> Log4Qt::Appender* { return new ThrowingAppender; });
        app.createLogger("ABC", "probe.props", true);
        emitMessages(restArgs(argc, argv, 3));
        ZORV_LOG_ERROR(app.baseLogger()) << "program code logs on";
        say("done");
    } else if (scenario == "pulse-threads") {
        app.createLogger("ABC", "probe.props", true);
        constexpr int threadCount = 8;
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            threads.emplace_back([i, &ready] {
                ++ready;
                while (ready.load() < threadCount)
                    std::this_thread::yield();
                qWarning("PulseAudioService: pa_context_connect() failed (thread %d)", i);
            });
        }
        for (std::thread& t : threads)
            t.join();
        qDebug("marker after the threads");
        say("done");
    } else if (scenario == "fallback") {
        app.createLogger("ABC", "probe.props", true);
        s_lateFrom = 2;
        s_lateArgc = argc;
        s_lateArgv = argv;
        qDebug("while the root logger exists");
        say("done");
    } else if (scenario == "signal") {
        return runSignalScenario(arg(argc, argv, 2));
    } else if (scenario == "throw") {
        return runThrowScenario(arg(argc, argv, 2), ZORV_PROBE_GUARDED);
    } else {
        say("unknown scenario " + scenario);
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QByteArray scenario = arg(argc, argv, 1);
    if (scenario == "no-app") {
        say(QByteArray("getLoggerHandler=") + (ZORV::LoggerHandler::getLoggerHandler() ? "some" : "none"));
        return 0;
    }
    if (scenario == "plain") {
        QCoreApplication plain(argc, argv);
        say(QByteArray("getLoggerHandler=") + (ZORV::LoggerHandler::getLoggerHandler() ? "some" : "none"));
        say(QByteArray("metacast=") + (plain.qt_metacast("ZORV::LoggerHandler") ? "some" : "none"));
        return 0;
    }
    App app(argc, argv);
    return runWithApp(app, scenario, argc, argv);
}
