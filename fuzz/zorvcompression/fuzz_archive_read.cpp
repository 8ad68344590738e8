// Copyright (c) ZORV framework developers. All rights reserved.
//
// libFuzzer target: reads an archive (bzip2 stream holding a tar stream) into
// memory the way the unpack-into-memory job does. A leading byte chooses
// whether the input is taken as a bzip2 stream or as a bare tar stream, so
// the tar reader is reached without a valid bzip2 stream in front.
#include "zorvcomp_bzip2iodevice.h"
#include "zorvcomp_tarfilter.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool bCompressed = data[0] & 1;
    QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QBuffer raw(&bytes);
    raw.open(QIODevice::ReadOnly);
    std::optional<BZip2IODevice> bz;
    QIODevice* source = &raw;
    if (bCompressed) {
        bz.emplace(&raw, 9);
        // Small buffers: more runs per second, and the piece loops turn more often.
        bz->setBufferSize(4096);
        if (!bz->open(QIODevice::ReadOnly))
            return 0;
        source = &*bz;
    }
    TarFilter tar(source, {});
    tar.setBufferSize(1024);
    TarFilter::FileInformations fi;
    qint64 total = 0;
    while (tar.getData(fi)) {
        if (fi.fileType == TarFilter::directory)
            continue;
        QByteArray entry;
        QBuffer out(&entry);
        out.open(QIODevice::WriteOnly);
        if (!tar.getData(&out))
            break;
        if (entry.size() != fi.fileSize)
            __builtin_trap();
        total += entry.size();
        // Decompression bombs are not what this target looks for.
        if (total > 64 * 1024 * 1024)
            break;
    }
    return 0;
}
