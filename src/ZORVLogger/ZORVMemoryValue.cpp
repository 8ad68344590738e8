// Copyright (c) ZORV framework developers. All rights reserved.
#include "ZORVMemoryValue_p.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ZORV {

int parseLine(char* line)
{
    const std::size_t length = std::strlen(line);
    char* digits = line;
    while (*digits != '\0' && !std::isdigit(static_cast<unsigned char>(*digits)))
        ++digits;
    if (*digits == '\0')
        return -1;
    // The line ends in " kB\n": dropping the last three characters leaves the
    // blank after the number, where the conversion stops.
    if (length >= 3)
        line[length - 3] = '\0';
    return std::atoi(digits);
}

int getMemoryValue()
{
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr)
        return -1;
    int result = -1;
    char line[128];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) {
            result = parseLine(line);
            break;
        }
    }
    std::fclose(file);
    return result;
}

} // namespace ZORV
