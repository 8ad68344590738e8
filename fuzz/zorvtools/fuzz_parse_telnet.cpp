// Copyright (c) ZORV framework developers. All rights reserved.
//
// parseFromTelnet on arbitrary bytes; the first byte also picks a start
// position, negative ones included.

#include "zorvtools_convert.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char*>(data), qsizetype(size));
    const int start = size > 0 ? int(static_cast<int8_t>(data[0])) : 0;
    for (int from : { 0, start }) {
        const QList<QByteArray> tokens = ZORV::parseFromTelnet(line, from);
        qsizetype total = 0;
        for (const QByteArray& token : tokens) {
            if (token != token.trimmed())
                __builtin_trap();
            total += token.size();
        }
        if (total > line.size())
            __builtin_trap();
    }
    return 0;
}
