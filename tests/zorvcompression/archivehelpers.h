// Copyright (c) ZORV framework developers. All rights reserved.
//
// Small helpers shared by the archive tests: trees on disk, archives built
// with the two stream layers, and file comparison.
#pragma once

#include "zorvcomp_bzip2iodevice.h"
#include "zorvcomp_tarfilter.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>

namespace ArchiveTest {

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes that compress somewhat, like real files: words from a small
// vocabulary mixed with random bytes.
inline QByteArray mixedBytes(qsizetype size, quint32 seed)
{
    static const char* const words[] = { "archive ", "entry ", "header ", "stream ", "block ", "zorv ", "\n" };
    QRandomGenerator gen(seed);
    QByteArray data;
    data.reserve(size + 16);
    while (data.size() < size) {
        if (gen.bounded(4) == 0)
            data.append(char(gen.bounded(256)));
        else
            data.append(words[gen.bounded(7)]);
    }
    data.resize(size);
    return data;
}

// Bytes that do not compress.
inline QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char& c : data)
        c = char(gen.bounded(256));
    return data;
}

// Relative path -> content of every regular file below root (hidden ones too).
inline QMap<QString, QByteArray> treeContent(const QString& root)
{
    QMap<QString, QByteArray> result;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        result.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return result;
}

struct Item
{
    QString name;
    QByteArray data;
    bool bIsDir = false;
};

// A tar stream made with the tar layer; bWithEnd adds the end blocks.
inline QByteArray tarStream(const QList<Item>& items, bool bWithEnd = true)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    TarFilter tar(&out, {});
    for (const Item& item : items)
        tar.addData(item.name, item.data, item.bIsDir);
    if (bWithEnd)
        tar.writeEOS();
    return bytes;
}

inline QByteArray bzip2(const QByteArray& plain)
{
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    BZip2IODevice dev(&out, 9);
    dev.open(QIODevice::WriteOnly);
    dev.write(plain);
    dev.close();
    return bytes;
}

inline QByteArray archive(const QList<Item>& items)
{
    return bzip2(tarStream(items));
}

// Puts the right header sum into the header at headerOffset, after a test
// changed it on purpose.
inline void reseal(QByteArray& tar, int headerOffset)
{
    unsigned int sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += (i >= 148 && i < 156) ? 0x20u : static_cast<unsigned char>(tar[headerOffset + i]);
    tar.replace(headerOffset + 148, 8, QByteArray(QByteArray::number(sum, 8).rightJustified(6, '0') + '\0' + ' '));
}

// Takes the first `limit` bytes written to it, then fails: a device that
// fails at a chosen byte. What it took is in taken.
class FailingDevice : public QIODevice
{
public:
    explicit FailingDevice(qint64 limit)
        : m_limit(limit)
    {
        open(QIODevice::WriteOnly);
    }
    QByteArray taken;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override
    {
        const qint64 room = qMin(len, m_limit - qint64(taken.size()));
        if (room <= 0) {
            setErrorString(QStringLiteral("no room left"));
            return -1;
        }
        taken.append(data, room);
        return room;
    }

private:
    const qint64 m_limit;
};

} // namespace ArchiveTest
