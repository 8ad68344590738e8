// Copyright (c) ZORV framework developers. All rights reserved.
#include "ZORVLoggerHelper.h"

#include "ZORVLoggerBootstrap.h"
#include "ZORVMemoryValue_p.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace ZORV {

namespace ZORVLoggerHelper {

// Logs the bytes as hex, eight per line, each line starting with the eight-digit hex offset of its
// first byte and each byte written as a blank and two uppercase digits. Nothing is logged when the
// level is off, when the data pointer is null or when a_size is zero.
void hexDumpHelper(IZORVLogger& logger, LogLevel level, const void* a_data, const unsigned int a_size)
{
    if (!logger.isLevelEnabled(level) || a_data == nullptr)
        return;
    static const char digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(a_data);
    std::string line;
    for (unsigned int pos = 0; pos < a_size; ++pos) {
        // Each multiple of eight starts a new line: assign() discards the text of the previous
        // line, which was logged at pos % 8 == 7.
        if (pos % 8 == 0) {
            char offset[9];
            std::snprintf(offset, sizeof offset, "%08X", pos);
            line.assign(offset, 8);
        }
        line += ' ';
        line += digits[bytes[pos] >> 4];
        line += digits[bytes[pos] & 0x0F];
        if (pos % 8 == 7)
            logger.log(level, line, __FILE__, __LINE__, nullptr);
    }
    // Logs a last partial line. For example, 10 bytes give "00000000" with eight bytes and then
    // "00000008" with two; a full last line was already logged in the loop.
    if (a_size % 8 != 0)
        logger.log(level, line, __FILE__, __LINE__, nullptr);
}

} // namespace ZORVLoggerHelper

IZORVLogger& getMemoryLogger()
{
    // Only a std::exception is caught, printed and answered with abort(); NotCreatedError does not
    // derive from it, so it reaches the caller.
    try {
        return ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger("memorystate");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error retrieving logger: %s", e.what());
        std::abort();
    }
}

std::string getMemoryData()
{
    // snprintf rather than std::to_string: the latter leaves a libstdc++ table
    // in the library's dynamic symbols.
    char text[48];
    // getMemoryValue() returns -1 when the file or its line cannot be read, which gives "VmRSS: -1
    // kB #"; 48 bytes are enough for any int.
    std::snprintf(text, sizeof text, "VmRSS: %d kB #", getMemoryValue());
    return text;
}

} // namespace ZORV
