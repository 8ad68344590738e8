// Copyright (c) ZORV framework developers. All rights reserved.
//
// Child process for the packing tests that need a user whom permission bits
// stop (the tests run it as nobody): packs the directory given as the only
// argument into memory with the directory form of compress() and prints "ok",
// or "failed: " and lastError(), on one line.
#include "zorvcomp_compress.h"

#include "ZORVLoggerBootstrap.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <source directory>\n", argv[0]);
        return 2;
    }
    ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString(), false, QString(), true);
    ZORV::Compress c;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    c.compress(&out, QString::fromLocal8Bit(argv[1]), QString());
    const bool bOk = c.waitForFinished();
    if (bOk)
        std::printf("ok\n");
    else
        std::printf("failed: %s\n", c.lastError().toUtf8().constData());
    return bOk ? 0 : 1;
}
