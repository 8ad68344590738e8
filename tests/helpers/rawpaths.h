// Copyright (c) ZORV framework developers. All rights reserved.
//
// For tests of names that a QString cannot hold (bytes that are no valid
// UTF-8): files, trees and the working directory by the bytes of their paths.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace RawPaths {

inline QList<QByteArray> names(const QByteArray& dir)
{
    QList<QByteArray> result;
    DIR* const d = ::opendir(dir.constData());
    if (!d)
        return result;
    while (const dirent* entry = ::readdir(d)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            result.append(name);
    }
    ::closedir(d);
    return result;
}

/// Creates the file, and its parent directories where missing.
inline bool writeFile(const QByteArray& path, const QByteArray& content)
{
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        if (::mkdir(path.left(slash).constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool bWritten = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && bWritten;
}

/// Every entry below @p root by the bytes of its path: a directory as "path/"
/// (its entries follow), a regular file with its content, a symbolic link as
/// "-> target", anything else as "<fifo>", "<socket>" or "<other>".
inline QMap<QByteArray, QByteArray> tree(const QByteArray& root, const QByteArray& prefix = QByteArray())
{
    QMap<QByteArray, QByteArray> result;
    for (const QByteArray& name : names(root)) {
        const QByteArray path = root + '/' + name;
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            result.insert(prefix + name + '/', QByteArray());
            result.insert(tree(path, prefix + name + '/'));
        } else if (S_ISREG(st.st_mode)) {
            QByteArray content;
            if (FILE* f = std::fopen(path.constData(), "rb")) {
                char buffer[4096];
                size_t got = 0;
                while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
                    content.append(buffer, qsizetype(got));
                std::fclose(f);
            }
            result.insert(prefix + name, content);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.constData(), target, sizeof(target));
            result.insert(prefix + name, "-> " + QByteArray(target, n > 0 ? qsizetype(n) : 0));
        } else {
            result.insert(prefix + name,
                S_ISFIFO(st.st_mode)       ? "<fifo>"
                    : S_ISSOCK(st.st_mode) ? "<socket>"
                                           : "<other>");
        }
    }
    return result;
}

/// The lines "path: value" of a tree(), bytes outside printable ASCII as \xNN,
/// for comparisons that show what differs.
inline QByteArray describe(const QMap<QByteArray, QByteArray>& entries)
{
    const auto escaped = [](const QByteArray& raw) {
        QByteArray text;
        for (const char c : raw) {
            const auto u = static_cast<unsigned char>(c);
            if (u >= 0x20 && u < 0x7f && c != '\\')
                text += c;
            else
                text += "\\x" + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        }
        return text;
    };
    QByteArray result;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        result += escaped(it.key()) + ": " + escaped(it.value()) + '\n';
    return result;
}

/// Removes @p path and everything below it; links are not followed.
inline void removeTree(const QByteArray& path)
{
    struct stat st = {};
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.constData(), 0755);
        for (const QByteArray& name : names(path))
            removeTree(path + '/' + name);
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

/// A temporary directory whose entries may have names that QDir cannot see,
/// which QTemporaryDir would leave behind: they are removed by their bytes.
class TemporaryDir
{
public:
    TemporaryDir()
        : m_raw(QFile::encodeName(m_dir.path()))
    { }
    TemporaryDir(const TemporaryDir&) = delete;
    TemporaryDir& operator=(const TemporaryDir&) = delete;
    ~TemporaryDir()
    {
        for (const QByteArray& name : names(m_raw))
            removeTree(m_raw + '/' + name);
    }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    const QByteArray& raw() const { return m_raw; }

private:
    QTemporaryDir m_dir;
    const QByteArray m_raw;
};

/// While it lives, the working directory is @p dir (entered by its bytes);
/// then the one before again.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const QByteArray& dir)
        : m_previous(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        m_bEntered = m_previous >= 0 && ::chdir(dir.constData()) == 0;
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    ~WorkingDirectory()
    {
        if (m_previous < 0)
            return;
        if (::fchdir(m_previous) != 0)
            std::abort();
        ::close(m_previous);
    }
    bool entered() const { return m_bEntered; }

private:
    const int m_previous;
    bool m_bEntered = false;
};

} // namespace RawPaths
