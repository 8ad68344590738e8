// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

namespace ZORV {

/// The published 32-bit MurmurHash2 (m = 0x5bd1e995, r = 24) of the @p len
/// bytes at @p key; blocks are read little-endian whatever the host order.
unsigned int MurmurHash2(const void* key, int len, unsigned int seed);

} // namespace ZORV
