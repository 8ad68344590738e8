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
// Guards the three globals below: the interposed getpwuid_r can run on whatever thread looks up an
// owner, while a test arms and disarms from its own thread.
std::mutex s_mutex;
QByteArray s_from; // empty: not armed
QByteArray s_target;
bool s_bSwapped = false;

// Does the armed rename at most once. Clearing s_from after the attempt disarms it, so any later
// lookup only passes through. s_bSwapped keeps whether rename() succeeded.
void swapIfArmed()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    if (s_from.isEmpty())
        return;
    s_bSwapped = ::rename(s_from.constData(), s_target.constData()) == 0;
    s_from.clear();
}
} // namespace

// Defined in the test program, so it comes before the C library's for every
// caller in the process, Qt's QFileInfo::owner() included.
extern "C" int getpwuid_r(uid_t uid, passwd* pwd, char* buf, size_t buflen, passwd** result)
{
    // The swap runs before the real lookup. This places it after the tar layer has looked at the
    // file and before it opens the file.
    swapIfArmed();
    using Lookup = int (*)(uid_t, passwd*, char*, size_t, passwd**);
    // RTLD_NEXT finds the definition after this one, the C library's. The static keeps the first
    // result for every later call.
    static const auto next = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getpwuid_r"));
    if (!next) {
        std::fprintf(stderr, "the C library's getpwuid_r was not found\n");
        std::abort();
    }
    return next(uid, pwd, buf, buflen, result);
}

namespace ArchiveTest {

// Arming replaces any pair armed earlier and resets the result, so swapped() answers for this
// object's rename only.
RenameAtNextOwnerLookup::RenameAtNextOwnerLookup(const QString& from, const QString& to)
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    s_from = QFile::encodeName(from);
    s_target = QFile::encodeName(to);
    s_bSwapped = false;
}

// After a rename, s_from is already empty and this changes nothing; before one, it keeps a later
// lookup from renaming.
RenameAtNextOwnerLookup::~RenameAtNextOwnerLookup()
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    s_from.clear();
}

bool RenameAtNextOwnerLookup::swapped() const
{
    const std::lock_guard<std::mutex> lock(s_mutex);
    return s_bSwapped;
}

FifoAtNextOwnerLookup::FifoAtNextOwnerLookup(const QString& fifo, const QString& path)
    : m_path(path)
{
    // Only a FIFO created here is armed. If mkfifo fails, for instance because the name exists,
    // nothing is armed and swapped() stays false.
    m_bCreated = ::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0;
    if (m_bCreated)
        m_rename.emplace(fifo, path);
}

bool FifoAtNextOwnerLookup::swapped() const
{
    return m_rename && m_rename->swapped();
}

void FifoAtNextOwnerLookup::releaseReader() const
{
    // O_NONBLOCK keeps this open from waiting. With no reader the open fails and nothing is
    // closed; with a reader blocked in its open, that open returns.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

} // namespace ArchiveTest
