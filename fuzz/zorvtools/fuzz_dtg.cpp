// Copyright (c) ZORV framework developers. All rights reserved.
//
// fromDTGString and validateString on arbitrary text, read both as UTF-16 and
// as Latin-1.

#include "zorvtools_dtg.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(const QString& input)
{
    QDateTime validated;
    const DTG::DTGValidation validation = DTG::validateString(input, validated);
    bool ok = false;
    const QDateTime parsed = DTG::fromDTGString(input, &ok);
    if (ok != parsed.isValid())
        __builtin_trap();
    if (validation == DTG::Acceptable && !validated.isValid())
        __builtin_trap();
    if (ok && DTG::toString(parsed, DTG::Long, DTG::DTG).isEmpty())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    check(QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size)));
    check(QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2)));
    return 0;
}
