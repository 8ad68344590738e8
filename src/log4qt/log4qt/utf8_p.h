// Copyright (c) ZORV framework developers. All rights reserved.
//
// Internal: UTF-16 to UTF-8 appending and code point counting on UTF-8 for
// the formatting fast path. Not installed.
#pragma once

#include <QString>
#include <QStringView>

#include <cstring>
#include <string>

namespace Log4Qt::Internal {

/// Appends @p text as UTF-8 to @p out (unpaired surrogates become U+FFFD).
inline void appendUtf8(std::string& out, const char16_t* text, qsizetype size)
{
    const qsizetype start = qsizetype(out.size());
    out.resize(size_t(start + size * 3));
    char* dst = out.data() + start;
    const char16_t* src = text;
    const char16_t* end = text + size;
    while (src < end) {
        char16_t c = *src;
        if (c < 0x80) {
            *dst++ = char(c);
            ++src;
            // ASCII run
            while (src < end && *src < 0x80)
                *dst++ = char(*src++);
            continue;
        }
        ++src;
        if (c < 0x800) {
            *dst++ = char(0xC0 | (c >> 6));
            *dst++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDBFF && src < end && *src >= 0xDC00 && *src <= 0xDFFF) {
            const char32_t u = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*src) - 0xDC00);
            ++src;
            *dst++ = char(0xF0 | (u >> 18));
            *dst++ = char(0x80 | ((u >> 12) & 0x3F));
            *dst++ = char(0x80 | ((u >> 6) & 0x3F));
            *dst++ = char(0x80 | (u & 0x3F));
        } else {
            if (c >= 0xD800 && c <= 0xDFFF)
                c = 0xFFFD;
            *dst++ = char(0xE0 | (c >> 12));
            *dst++ = char(0x80 | ((c >> 6) & 0x3F));
            *dst++ = char(0x80 | (c & 0x3F));
        }
    }
    out.resize(size_t(dst - out.data()));
}

inline void appendUtf8(std::string& out, QStringView text)
{
    appendUtf8(out, text.utf16(), text.size());
}

// Not QString::utf16(): for a string of static data (QStringLiteral) it
// reallocates to add a terminating zero, on every call.
inline void appendUtf8(std::string& out, const QString& text)
{
    appendUtf8(out, reinterpret_cast<const char16_t*>(text.constData()), text.size());
}

inline void appendLatin1(std::string& out, const char* text)
{
    if (text)
        out.append(text);
}

/// The number of code points of the UTF-8 text [begin, end): the bytes less
/// the continuation bytes (10xxxxxx), counted eight at a time.
inline size_t utf8Length(const char* begin, const char* end)
{
    size_t continuation = 0;
    const char* p = begin;
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        continuation += size_t(__builtin_popcountll(word & ~(word << 1) & 0x8080808080808080ULL));
    }
    for (; p < end; ++p)
        continuation += (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
    return size_t(end - begin) - continuation;
}

/// The byte offset in [begin, end) at which the last @p keep code points start.
inline size_t utf8OffsetOfLast(const char* begin, const char* end, size_t keep)
{
    const char* p = end;
    size_t seen = 0;
    while (p > begin) {
        --p;
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) {
            if (++seen == keep)
                return size_t(p - begin);
        }
    }
    return 0;
}

inline void appendDecimal(std::string& out, long long value)
{
    char buffer[24];
    char* p = buffer + sizeof buffer;
    const bool negative = value < 0;
    unsigned long long v
        = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
        *--p = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        *--p = '-';
    out.append(p, size_t(buffer + sizeof buffer - p));
}

} // namespace Log4Qt::Internal
