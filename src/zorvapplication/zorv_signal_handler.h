// Copyright (c) ZORV framework developers. All rights reserved.
//
// The SIGTERM handler of the application classes. Included once by each
// class's source, so every application library has its own copy; not a
// public header.
#pragma once

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// The signal handler may run in any thread at any moment, so it only bumps
// this eventfd; a socket notifier of the main thread reads it and quits.
int s_sigtermEventFd = -1;

void signalHandler(int signum)
{
    if (signum != SIGTERM || s_sigtermEventFd < 0)
        return;
    const int savedErrno = errno;
    const std::uint64_t one = 1;
    // Nothing can be reported from here; a full counter still wakes the reader.
    [[maybe_unused]] const ssize_t written = ::write(s_sigtermEventFd, &one, sizeof one);
    errno = savedErrno;
}

void onSigtermReadable()
{
    // Qt's quit() only ends a running loop. A SIGTERM served before exec()
    // (from processEvents()) stays pending until a loop runs.
    if (QThread::currentThread()->loopLevel() == 0)
        return;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(s_sigtermEventFd, &count, sizeof count);
    QCoreApplication::quit();
}

// Called from the application class's constructor, in the main thread.
void installSigtermHandler(QCoreApplication* app)
{
    if (s_sigtermEventFd < 0)
        s_sigtermEventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without a way to reach the main thread, SIGTERM keeps its default
    // action rather than being swallowed.
    if (s_sigtermEventFd < 0)
        return;
    auto* notifier = new QSocketNotifier(s_sigtermEventFd, QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, &onSigtermReadable);
    ::signal(SIGTERM, signalHandler);
}

} // namespace
