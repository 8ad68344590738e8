// Copyright (c) ZORV framework developers. All rights reserved.
//
// A program that starts tools forks while its threads log: the children made
// here log one line and call exit(). Shared by the fork helpers (run()) and
// their tests (checkLog()) of the Log4Qt back end and of the logging library.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ForkScenario {

constexpr int kThreads = 4;
constexpr int kLinesBetweenForks = 200;

/// True in a child of run() (for a leak checker's hook: what the vanished
/// threads referred to is not a leak of the child).
inline bool gInForkedChild = false;

/// Forks a child that calls @p childLine(k) and exit(0); -1 when fork() fails.
inline pid_t forkChild(const std::function<void(int)>& childLine, int k)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        gInForkedChild = true;
        childLine(k);
        std::exit(0);
    }
    if (pid < 0)
        std::perror("fork");
    return pid;
}

/// Waits for every child, for 20 s in all: one that has not ended by then
/// (it waits for a lock of a thread that does not exist in it) is killed and
/// counted as unfinished, one that ended otherwise than by exit(0) as failed.
/// Prints "children <n> unfinished <u> failed <f>" and returns u + f.
inline int reap(const std::vector<pid_t>& pids, int failed)
{
    int unfinished = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (const pid_t pid : pids) {
        for (;;) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    ++failed;
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ++unfinished;
                break;
            }
            ::poll(nullptr, 0, 5);
        }
    }
    std::printf("children %d unfinished %d failed %d\n", int(pids.size()), unfinished, failed);
    std::fflush(stdout);
    return unfinished + failed;
}

/// Threads 0..kThreads-1 call @p threadLine(t, i) for i = 0, 1, ... while the
/// calling thread forks @p children children (forkChild()), letting the
/// threads log kLinesBetweenForks lines between two forks; then reap().
inline int run(int children, const std::function<void(int, int)>& threadLine, const std::function<void(int)>& childLine)
{
    std::atomic<bool> stop { false };
    std::atomic<long> total { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                threadLine(t, i);
                total.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    const auto waitForLines = [&total](long count) {
        while (total.load(std::memory_order_relaxed) < count)
            std::this_thread::yield();
    };
    waitForLines(1000);

    int failed = 0;
    std::vector<pid_t> pids;
    for (int k = 0; k < children; ++k) {
        const long before = total.load(std::memory_order_relaxed);
        const pid_t pid = forkChild(childLine, k);
        if (pid < 0) {
            ++failed;
            break;
        }
        pids.push_back(pid);
        waitForLines(before + kLinesBetweenForks);
    }
    const int result = reap(pids, failed);
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    return result;
}

/// Another thread makes what the library makes on a first use (@p use),
/// @p delayUs microseconds after the calling thread began to fork children
/// one after the other; the forks go on until that thread is done, and once
/// more. Each child calls @p use too, and exit(0). A child forked while the
/// thread was inside the making of an object would wait for it for ever.
/// Then reap().
inline int firstUseAtForks(int delayUs, const std::function<void()>& use)
{
    std::atomic<bool> ready { false };
    std::atomic<bool> go { false };
    std::atomic<bool> done { false };
    std::thread using_([&] {
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer's allocator does not renew its locks in a child
        // (the runtime of GCC 12): a thread that fills its cache of a size
        // at the fork leaves the child waiting in its next allocation. So
        // this thread fills its caches before.
        std::vector<void*> warm;
        for (std::size_t size = 8; size <= 128 * 1024; size += size / 8 + 8)
            warm.push_back(std::malloc(size));
        for (void* block : warm)
            std::free(block);
#endif
        ready.store(true);
        while (!go.load())
            std::this_thread::yield();
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < std::chrono::microseconds(delayUs))
            ;
        use();
        done.store(true);
    });
    int failed = 0;
    std::vector<pid_t> pids;
    while (!ready.load())
        std::this_thread::yield();
    go.store(true);
    for (bool last = false; !last && pids.size() < 500;) {
        last = done.load();
        const pid_t pid = forkChild([&use](int) { use(); }, int(pids.size()));
        if (pid < 0) {
            ++failed;
            break;
        }
        pids.push_back(pid);
    }
    using_.join();
    return reap(pids, failed);
}

/// The log file followed by its backups ("<file>.<n>", each of whole lines)
/// as one text for checkLog().
inline QByteArray readLog(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray content = file.readAll();
    const QFileInfo info(fileName);
    for (const QString& backup : info.dir().entryList({ info.fileName() + QStringLiteral(".*") }, QDir::Files)) {
        QFile backupFile(info.dir().filePath(backup));
        if (backupFile.open(QIODevice::ReadOnly))
            content += backupFile.readAll();
    }
    return content;
}

/// Checks the log of run() (lines "thread <t> <i>" and "child <k>"): each
/// thread's numbers from 0 on without gap or repetition, each child's line
/// once. Returns what is wrong, or an empty text.
inline QString checkLog(const QByteArray& content, int children)
{
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<int> childLines(size_t(children), 0);
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype n = 0; n + 1 < lines.size(); ++n) {
        const QList<QByteArray> words = lines.at(n).split(' ');
        bool ok = false;
        if (words.size() == 3 && words.at(0) == "thread") {
            const int t = words.at(1).toInt(&ok);
            const int i = words.at(2).toInt();
            if (ok && t >= 0 && t < kThreads && i >= 0) {
                std::vector<int>& numbers = seen[size_t(t)];
                if (size_t(i) >= numbers.size())
                    numbers.resize(size_t(i) + 1, 0);
                ++numbers[size_t(i)];
                continue;
            }
        } else if (words.size() == 2 && words.at(0) == "child") {
            const int k = words.at(1).toInt(&ok);
            if (ok && k >= 0 && k < children) {
                ++childLines[size_t(k)];
                continue;
            }
        }
        return QStringLiteral("line %1 is broken: %2").arg(n + 1).arg(QString::fromLatin1(lines.at(n).left(80)));
    }
    if (!lines.last().isEmpty())
        return QStringLiteral("the last line is not ended");
    for (int t = 0; t < kThreads; ++t) {
        const std::vector<int>& numbers = seen[size_t(t)];
        if (numbers.empty())
            return QStringLiteral("thread %1 wrote nothing").arg(t);
        for (size_t i = 0; i < numbers.size(); ++i) {
            if (numbers[i] != 1)
                return QStringLiteral("line \"thread %1 %2\" is there %3 times").arg(t).arg(i).arg(numbers[i]);
        }
    }
    for (int k = 0; k < children; ++k) {
        if (childLines[size_t(k)] != 1)
            return QStringLiteral("line \"child %1\" is there %2 times").arg(k).arg(childLines[size_t(k)]);
    }
    return QString();
}

} // namespace ForkScenario
