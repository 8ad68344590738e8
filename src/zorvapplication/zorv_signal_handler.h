// Copyright (c) ZORV framework developers. All rights reserved.
//
// The SIGTERM handler of the application classes. Included once by each
// class's source, so every application library has its own copy; not a
// public header.
#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The signal handler may run in any thread at any moment, so it only bumps
// this eventfd; a socket notifier of the main thread reads it and quits.
int s_sigtermEventFd = -1;
// The process whose main thread watches the eventfd, set once the eventfd is
// ready. A forked child keeps the handler and shares the eventfd: its SIGTERM
// must not end the parent's loop.
std::atomic<pid_t> s_sigtermOwner { 0 };

void signalHandler(int signum)
{
    if (signum != SIGTERM)
        return;
    const int savedErrno = errno;
    if (::getpid() != s_sigtermOwner.load()) {
        // The child never asked for an orderly quit: SIGTERM does there what
        // it does by default, at once, whatever mask the handler returns to.
        ::signal(SIGTERM, SIG_DFL);
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::raise(SIGTERM);
        ::sigprocmask(SIG_UNBLOCK, &term, nullptr);
    } else if (s_sigtermEventFd >= 0) {
        const std::uint64_t one = 1;
        // Nothing can be reported from here; a full counter still wakes the
        // reader.
        [[maybe_unused]] const ssize_t written = ::write(s_sigtermEventFd, &one, sizeof one);
    }
    errno = savedErrno;
}

// Sees whether a quit() reached the application: Qt ignores quit() unless
// the application's own exec() runs (a local QEventLoop does not count).
class QuitWitness : public QObject
{
public:
    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Quit)
            seen = true;
        return false;
    }
};

bool s_sigtermPending = false;
QMetaObject::Connection s_sigtermRetry;

// Quits if exec() runs; otherwise keeps the request and tries again each time
// the main thread's event loop is about to wait, so that a SIGTERM served
// before exec() (from processEvents() or a local loop) ends the loop as soon
// as exec() starts instead of being lost.
void serveSigterm()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QuitWitness witness;
    app->installEventFilter(&witness);
    QCoreApplication::quit();
    app->removeEventFilter(&witness);
    if (witness.seen) {
        if (s_sigtermPending) {
            s_sigtermPending = false;
            QObject::disconnect(s_sigtermRetry);
        }
    } else if (!s_sigtermPending) {
        s_sigtermPending = true;
        s_sigtermRetry = QObject::connect(
            QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, app, &serveSigterm);
    }
}

void onSigtermReadable()
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(s_sigtermEventFd, &count, sizeof count);
    serveSigterm();
}

// Called from the application class's constructor, in the main thread.
void installSigtermHandler(QCoreApplication* app)
{
    s_sigtermPending = false;
    const pid_t self = ::getpid();
    // An eventfd inherited through fork() is shared with the parent. Until
    // the owner is this process, a SIGTERM here keeps its default action.
    if (s_sigtermEventFd >= 0 && s_sigtermOwner.load() != self) {
        ::close(s_sigtermEventFd);
        s_sigtermEventFd = -1;
    }
    if (s_sigtermEventFd < 0)
        s_sigtermEventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without a way to reach the main thread, SIGTERM keeps its default
    // action rather than being swallowed.
    if (s_sigtermEventFd < 0)
        return;
    s_sigtermOwner.store(self);
    auto* notifier = new QSocketNotifier(s_sigtermEventFd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, &onSigtermReadable);
    ::signal(SIGTERM, signalHandler);
}

} // namespace
