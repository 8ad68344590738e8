// Copyright (c) ZORV framework developers. All rights reserved.
#include "MurmurHash2.h"

#include <cstdint>

namespace ZORV {

unsigned int MurmurHash2(const void* key, int len, unsigned int seed)
{
    constexpr std::uint32_t m = 0x5bd1e995;
    constexpr int r = 24;

    // Bytes are assembled one by one: no unaligned loads, same result on any host.
    const auto* data = static_cast<const unsigned char*>(key);
    std::uint32_t h = seed ^ static_cast<std::uint32_t>(len);

    while (len >= 4) {
        std::uint32_t k = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 | std::uint32_t(data[2]) << 16
            | std::uint32_t(data[3]) << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        len -= 4;
    }

    switch (len) {
    case 3:
        h ^= std::uint32_t(data[2]) << 16;
        [[fallthrough]];
    case 2:
        h ^= std::uint32_t(data[1]) << 8;
        [[fallthrough]];
    case 1:
        h ^= std::uint32_t(data[0]);
        h *= m;
    }

    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

} // namespace ZORV
