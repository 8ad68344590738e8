// Copyright (c) ZORV framework developers. All rights reserved.
#include "openrace.h"

#include <QByteArray>
#include <QFile>

#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
std::mutex s_mutex;
QByteArray s_fifo; // empty: not armed
QByteArray s_target;
bool s_bSwapped = false;

void swapIfArmed()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    if (s_fifo.isEmpty())
        return;
    s_bSwapped = ::rename(s_fifo.constData(), s_target.constData()) == 0;
    s_fifo.clear();
}
} // namespace

// Defined in the test program, so it comes before the C library's for every
// caller in the process, Qt's QFileInfo::owner() included.
extern "C" int getpwuid_r(uid_t uid, passwd* pwd, char* buf, size_t buflen, passwd** result)
{
    swapIfArmed();
    using Lookup = int (*)(uid_t, passwd*, char*, size_t, passwd**);
    static const auto next = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getpwuid_r"));
    if (!next) {
        std::fprintf(stderr, "the C library's getpwuid_r was not found\n");
        std::abort();
    }
    return next(uid, pwd, buf, buflen, result);
}

namespace ArchiveTest {

FifoAtNextOwnerLookup::FifoAtNextOwnerLookup(const QString& fifo, const QString& path)
    : m_path(path)
{
    const QByteArray rawFifo = QFile::encodeName(fifo);
    m_bCreated = ::mkfifo(rawFifo.constData(), 0644) == 0;
    if (!m_bCreated)
        return;
    const std::lock_guard<std::mutex> lock(s_mutex);
    s_fifo = rawFifo;
    s_target = QFile::encodeName(path);
    s_bSwapped = false;
}

FifoAtNextOwnerLookup::~FifoAtNextOwnerLookup()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    s_fifo.clear();
}

bool FifoAtNextOwnerLookup::swapped() const
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    return s_bSwapped;
}

void FifoAtNextOwnerLookup::releaseReader() const
{
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

} // namespace ArchiveTest
