// Copyright (c) ZORV framework developers. All rights reserved.
//
// Catches what the process writes on standard error (file descriptor 2) in a
// file while it lives; the back end reports its errors there.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdio>
#include <unistd.h>

class StderrCapture
{
public:
    explicit StderrCapture(const QString& fileName)
        : mFileName(fileName)
    {
        std::fflush(stderr);
        mSaved = ::dup(2);
        mCapture = std::fopen(QFile::encodeName(fileName).constData(), "w");
        if (mCapture)
            ::dup2(::fileno(mCapture), 2);
    }
    ~StderrCapture() { release(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    bool isValid() const { return mCapture != nullptr && mSaved >= 0; }

    /// Restores standard error and returns what was written meanwhile.
    QByteArray take()
    {
        release();
        QFile file(mFileName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    void release()
    {
        if (!mCapture)
            return;
        std::fflush(stderr);
        ::dup2(mSaved, 2);
        ::close(mSaved);
        std::fclose(mCapture);
        mCapture = nullptr;
    }

    QString mFileName;
    int mSaved = -1;
    FILE* mCapture = nullptr;
};
