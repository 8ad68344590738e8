// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/patternlayout.h"

#include "log4qt/logger.h"
#include "log4qt/loggingevent.h"
#include "forkhook_p.h"
#include "patternformatter_p.h"
#include "threadlocal_p.h"
#include "utf8_p.h"

#include <QDateTime>

#include <ctime>
#include <mutex>

namespace Log4Qt {

namespace Internal {

namespace {

// Starts at 1 so that no Qt-format converter gets id 0, the id of every unused MilliCache slot;
// each compile of a custom date format draws a fresh id, even for a pattern text seen before.
std::atomic<quint64> gNextCacheId { 1 };

const QString kIso8601Format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
const QString kAbsoluteFormat = QStringLiteral("HH:mm:ss.zzz");
const QString kDateFormat = QStringLiteral("dd MM yyyy HH:mm:ss.zzz");

// Writes v as two ASCII digits and advances p; valid for 0 to 99, so 7 gives "07".
void append2(char*& p, int v)
{
    *p++ = char('0' + v / 10);
    *p++ = char('0' + v % 10);
}

// The text of the fixed date formats up to the seconds, cached per thread and
// second: the local time is computed once a second.
struct SecondCache
{
    long long second = -1;
    int kind = -1;
    char text[32];
    size_t size = 0;
};

void appendFixedDate(std::string& out, qint64 ms, Converter::DateKind kind)
{
    // One cache per fixed kind, indexed by Iso8601, Absolute and DateText, the first three
    // DateKind values; format never passes the other two here.
    thread_local SecondCache caches[3]; // trivially destructible
    SecondCache& cache = caches[kind];
    // Division truncates toward zero, so a stamp before the epoch is adjusted: -1 ms gives second
    // -1 and milli 999 rather than second 0 and milli -1.
    long long second = ms / 1000;
    int milli = int(ms % 1000);
    if (milli < 0) {
        milli += 1000;
        --second;
    }
    // Only a change of second recomputes the local time and the text before the milliseconds; the
    // conversion runs under the guard from systemLocksGuard(), as appendQtDate's does.
    if (cache.second != second) {
        const time_t t = time_t(second);
        struct tm tm;
        {
            std::lock_guard<BriefMutex> locker(systemLocksGuard());
            localtime_r(&t, &tm);
        }
        char* p = cache.text;
        const int year = tm.tm_year + 1900;
        switch (kind) {
        case Converter::Iso8601:
            // The year is written as two digit pairs, so only its last four digits appear.
            append2(p, (year / 100) % 100);
            append2(p, year % 100);
            *p++ = '-';
            append2(p, tm.tm_mon + 1);
            *p++ = '-';
            append2(p, tm.tm_mday);
            *p++ = ' ';
            break;
        case Converter::DateText:
            append2(p, tm.tm_mday);
            *p++ = ' ';
            append2(p, tm.tm_mon + 1);
            *p++ = ' ';
            append2(p, (year / 100) % 100);
            append2(p, year % 100);
            *p++ = ' ';
            break;
        default:
            break;
        }
        // Every fixed kind ends with hours, minutes, seconds and the dot; Absolute writes only
        // this part.
        append2(p, tm.tm_hour);
        *p++ = ':';
        append2(p, tm.tm_min);
        *p++ = ':';
        append2(p, tm.tm_sec);
        *p++ = '.';
        cache.size = size_t(p - cache.text);
        cache.second = second;
    }
    // The longest cached text, the DateText form, is 20 bytes, so it and the three millisecond
    // digits fit in the buffer.
    char buffer[40];
    std::memcpy(buffer, cache.text, cache.size);
    char* p = buffer + cache.size;
    *p++ = char('0' + milli / 100);
    *p++ = char('0' + (milli / 10) % 10);
    *p++ = char('0' + milli % 10);
    out.append(buffer, size_t(p - buffer));
}

// A Qt date format, cached per thread and millisecond in a few slots.
struct MilliCache
{
    quint64 id = 0;
    qint64 ms = 0;
    std::string text;
};

constexpr int kSlots = 4;
struct MilliCaches
{
    MilliCache entries[kSlots];
    int next = 0;
};

// Looks for a slot holding both this converter's id and this exact millisecond; on a miss it
// reuses the slot of the same converter, else evicts round robin, so up to four custom date
// conversions per thread keep one cached text each.
void appendQtDate(std::string& out, qint64 ms, const Converter& converter)
{
    MilliCaches& all = perThread<MilliCaches>();
    MilliCache* caches = all.entries;
    int& nextSlot = all.next;
    for (MilliCache& cache : all.entries) {
        if (cache.id == converter.cacheId && cache.ms == ms) {
            out.append(cache.text);
            return;
        }
    }
    MilliCache* slot = nullptr;
    // Each id occupies at most one slot, since a new slot is taken only when none carries it; a
    // miss for a known converter overwrites its old text.
    for (MilliCache& cache : all.entries) {
        if (cache.id == converter.cacheId)
            slot = &cache;
    }
    if (!slot) {
        slot = &caches[nextSlot];
        nextSlot = (nextSlot + 1) % kSlots;
    }
    slot->id = converter.cacheId;
    slot->ms = ms;
    slot->text.clear();
    QString text;
    {
        std::lock_guard<BriefMutex> locker(systemLocksGuard());
        // The Qt conversion is done in local time under the same guard as the fixed formats; the
        // result is stored as UTF-8 in the slot and then copied to the output.
        text = QDateTime::fromMSecsSinceEpoch(ms).toString(converter.dateFormat);
    }
    appendUtf8(slot->text, text);
    out.append(slot->text);
}

void appendLoggerName(std::string& out, const LoggingEvent& event, int precision)
{
    const Logger* logger = event.logger();
    if (logger) {
        const std::string& name = LoggerAccess::nameUtf8(logger);
        if (precision <= 0) {
            out.append(name);
            return;
        }
        // Walks back one dot per unit of precision from the end; for "a.b.c" and precision 2 the
        // index goes 5, 3, 1 and the output is "b.c"; if the dots run out first, rfind yields npos
        // and the whole name is written.
        size_t index = name.size();
        for (int i = 0; i < precision && index != std::string::npos && index > 0; ++i)
            index = name.rfind('.', index - 1);
        // Index 0 with an empty name means the loop never ran; a non-empty name that starts with a
        // dot can also reach index 0, and then the part after that dot is written, so ".a" with
        // precision 1 gives "a".
        if (index == std::string::npos || (index == 0 && name.empty()))
            out.append(name);
        else
            out.append(name, index + 1, std::string::npos);
        return;
    }
    // Events without a Logger, such as configuration errors, take the same walk over the QString
    // name, where -1 is lastIndexOf's "not found".
    const QString name = event.loggerName();
    if (precision <= 0) {
        appendUtf8(out, name);
        return;
    }
    qsizetype index = name.size();
    for (int i = 0; i < precision && index > 0; ++i)
        index = name.lastIndexOf(QLatin1Char('.'), index - 1);
    if (index < 0)
        appendUtf8(out, name);
    else
        appendUtf8(out, QStringView(name).mid(index + 1));
}

// Works only on the text this converter appended after start, so earlier output is never padded or
// cut.
void applyModifiers(std::string& out, size_t start, const Converter& converter)
{
    const char* begin = out.data() + start;
    const char* end = out.data() + out.size();
    const size_t length = utf8Length(begin, end);
    // Truncation keeps the tail by erasing the leading bytes up to the offset utf8OffsetOfLast
    // reports; the minimum width is then not applied, so with %5.3c a long name yields 3
    // characters.
    if (converter.maxWidth > 0 && length > size_t(converter.maxWidth)) {
        out.erase(start, utf8OffsetOfLast(begin, end, size_t(converter.maxWidth)));
        return;
    }
    // The pad is the shortfall: minWidth 5 and text "ab" give 3 blanks, after the text with "-"
    // and before it otherwise.
    if (length < size_t(converter.minWidth)) {
        const size_t pad = size_t(converter.minWidth) - length;
        if (converter.leftAlign)
            out.append(pad, ' ');
        else
            out.insert(start, pad, ' ');
    }
}

bool isDigit(QChar c)
{
    // Accepts only ASCII 0 to 9, so digitValue() in compile always yields 0 to 9.
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// A conversion as the pattern writes it ("%X"). QString::arg() keeps "%%" as
// two characters, so the percent sign goes into the argument, not the format.
QString conversionName(QChar character)
{
    return QStringLiteral("%") + character;
}

} // namespace

PatternFormatter::PatternFormatter(const QString& pattern)
    : mCurrent(nullptr)
{
    setPattern(pattern);
}

PatternFormatter::~PatternFormatter()
{
    // Every compiled pattern ever set stays reachable through previous, so this walk is the only
    // place they are freed.
    for (const CompiledPattern* compiled = mCurrent.load(); compiled;) {
        const CompiledPattern* previous = compiled->previous;
        delete compiled;
        compiled = previous;
    }
}

bool PatternFormatter::compile(const QString& pattern, std::vector<Converter>& converters, QString& error)
{
    // Clears first, so a failed attempt that left converters behind can be followed by another
    // compile into the same vector, as setPattern does.
    converters.clear();
    std::string literal;
    // Adjacent plain text and %% escapes build up in literal and become one Literal converter just
    // before the next conversion and at the end; "a%%b%m" gives a Literal "a%b" then a Message.
    auto flushLiteral = [&]() {
        if (!literal.empty()) {
            Converter converter;
            converter.kind = Converter::Literal;
            converter.literal.swap(literal);
            converters.push_back(std::move(converter));
            literal.clear();
        }
    };
    const qsizetype size = pattern.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%')) {
            const qsizetype start = i;
            while (i < size && pattern.at(i) != QLatin1Char('%'))
                ++i;
            appendUtf8(literal, QStringView(pattern).mid(start, i - start));
            continue;
        }
        // Positions in the error messages are this 0-based index of the '%'.
        const qsizetype conversionStart = i;
        ++i;
        if (i >= size) {
            error = QStringLiteral("a lone '%' at the end of the pattern");
            return false;
        }
        if (pattern.at(i) == QLatin1Char('%')) {
            literal.push_back('%');
            ++i;
            continue;
        }
        Converter converter;
        if (pattern.at(i) == QLatin1Char('-')) {
            converter.leftAlign = true;
            ++i;
        }
        // Each digit is checked right after it is added, so the width stays at most 100000 and the
        // int cannot overflow; "%100001m" fails.
        while (i < size && isDigit(pattern.at(i))) {
            converter.minWidth = converter.minWidth * 10 + pattern.at(i).digitValue();
            if (converter.minWidth > 100000) {
                error = QStringLiteral("minimum width too large at position %1").arg(conversionStart);
                return false;
            }
            ++i;
        }
        if (i < size && pattern.at(i) == QLatin1Char('.')) {
            ++i;
            if (i >= size || !isDigit(pattern.at(i))) {
                error = QStringLiteral("'.' not followed by a maximum width at position %1").arg(conversionStart);
                return false;
            }
            while (i < size && isDigit(pattern.at(i))) {
                converter.maxWidth = converter.maxWidth * 10 + pattern.at(i).digitValue();
                if (converter.maxWidth > 100000) {
                    error = QStringLiteral("maximum width too large at position %1").arg(conversionStart);
                    return false;
                }
                ++i;
            }
        }
        // The modifiers need a conversion character after them; a pattern ending in "%-5" fails
        // here.
        if (i >= size) {
            error = QStringLiteral("the pattern ends inside the conversion at position %1").arg(conversionStart);
            return false;
        }
        const QChar character = pattern.at(i);
        ++i;
        QString option;
        bool hasOption = false;
        // An option runs to the first '}', so it cannot contain one; an option after any character
        // other than c or d is read and then ignored.
        if (i < size && pattern.at(i) == QLatin1Char('{')) {
            const qsizetype close = pattern.indexOf(QLatin1Char('}'), i + 1);
            if (close < 0) {
                error = QStringLiteral("unterminated '{' of %1 at position %2")
                            .arg(conversionName(character), QString::number(conversionStart));
                return false;
            }
            option = pattern.mid(i + 1, close - i - 1);
            hasOption = true;
            i = close + 1;
        }
        switch (character.unicode()) {
        case 'c': {
            converter.kind = Converter::LoggerName;
            if (hasOption) {
                bool ok = false;
                // The precision is the trimmed option read as a decimal; {0}, a negative number or
                // a non-number is an error.
                converter.precision = option.trimmed().toInt(&ok);
                if (!ok || converter.precision <= 0) {
                    error = QStringLiteral("invalid precision {%1} of %c at position %2")
                                .arg(option, QString::number(conversionStart));
                    return false;
                }
            }
            break;
        }
        case 'd': {
            converter.kind = Converter::Date;
            const QString format = option.trimmed();
            // Naming one of the three fixed formats, by keyword or by its exact Qt format text,
            // selects the per-second cache; an empty option such as {} also means ISO8601.
            if (!hasOption || format.isEmpty() || format == QLatin1String("ISO8601") || format == kIso8601Format) {
                converter.dateKind = Converter::Iso8601;
            } else if (format == QLatin1String("ABSOLUTE") || format == kAbsoluteFormat) {
                converter.dateKind = Converter::Absolute;
            } else if (format == QLatin1String("DATE") || format == kDateFormat) {
                converter.dateKind = Converter::DateText;
            } else if (format == QLatin1String("RELATIVE")) {
                converter.dateKind = Converter::RelativeDate;
            } else {
                // Any other text is kept untrimmed as a Qt format and gets its own cache id.
                converter.dateKind = Converter::QtFormat;
                converter.dateFormat = option;
                converter.cacheId = gNextCacheId.fetch_add(1, std::memory_order_relaxed);
            }
            break;
        }
        case 'm':
            converter.kind = Converter::Message;
            break;
        case 'p':
            converter.kind = Converter::LevelName;
            break;
        case 'r':
            converter.kind = Converter::Relative;
            break;
        case 't':
            converter.kind = Converter::ThreadName;
            break;
        case 'F':
            converter.kind = Converter::File;
            break;
        case 'L':
            converter.kind = Converter::Line;
            break;
        case 'M':
            converter.kind = Converter::Function;
            break;
        case 'l':
            converter.kind = Converter::Location;
            break;
        case 'n':
            converter.kind = Converter::NewLine;
            break;
        case 'X':
        case 'x':
            error = QStringLiteral("%1 (diagnostic context) at position %2 is not supported")
                        .arg(conversionName(character), QString::number(conversionStart));
            return false;
        default:
            error = QStringLiteral("unknown conversion character '%1' at position %2")
                        .arg(character)
                        .arg(conversionStart);
            return false;
        }
        // The pending literal is emitted before the converter to keep the pattern's order.
        flushLiteral();
        converters.push_back(std::move(converter));
    }
    flushLiteral();
    return true;
}

void PatternFormatter::setPattern(const QString& pattern)
{
    auto compiled = std::make_unique<CompiledPattern>();
    compiled->pattern = pattern;
    // On a parse error the pattern text and the message are kept, so pattern() and error() report
    // them, while the converters fall back to %m%n.
    if (!compile(pattern, compiled->converters, compiled->error)) {
        QString ignored;
        compile(QStringLiteral("%m%n"), compiled->converters, ignored);
    }
    // Chained without a lock (a thread that vanished at a fork while it set a
    // pattern would hold one for ever in the child).
    compiled->previous = mCurrent.load(std::memory_order_relaxed);
    // A failed exchange reloads the current pointer into previous, so concurrent calls each link
    // to the pattern they displaced and none is lost; acq_rel publishes the converters to format's
    // acquire load.
    while (!mCurrent.compare_exchange_weak(
        compiled->previous, compiled.get(), std::memory_order_acq_rel, std::memory_order_relaxed)) { }
    // Ownership passes to the chain, which the destructor frees.
    compiled.release();
}

QString PatternFormatter::pattern() const
{
    return mCurrent.load(std::memory_order_acquire)->pattern;
}

QString PatternFormatter::error() const
{
    return mCurrent.load(std::memory_order_acquire)->error;
}

void PatternFormatter::format(const LoggingEvent& event, std::string& out) const
{
    // Loads the pattern once, so one event is formatted wholly by one pattern even if setPattern
    // runs meanwhile; the output is appended to, never cleared.
    const CompiledPattern* compiled = mCurrent.load(std::memory_order_acquire);
    for (const Converter& converter : compiled->converters) {
        // Recorded before each converter so that the width modifiers act only on that converter's
        // text.
        const size_t start = out.size();
        switch (converter.kind) {
        case Converter::Literal:
            out.append(converter.literal);
            // continue skips the modifiers, which compile never sets on a Literal.
            continue;
        case Converter::LoggerName:
            appendLoggerName(out, event, converter.precision);
            break;
        case Converter::Date:
            if (converter.dateKind == Converter::QtFormat)
                appendQtDate(out, event.timeStamp(), converter);
            else if (converter.dateKind == Converter::RelativeDate)
                appendDecimal(out, event.timeStamp() - LoggingEvent::startTime());
            else
                appendFixedDate(out, event.timeStamp(), converter.dateKind);
            break;
        case Converter::Message:
            appendUtf8(out, EventAccess::message(event));
            break;
        case Converter::LevelName: {
            const Level level = event.level();
            // A level with no name is written as its number.
            if (const char* name = level.name())
                out.append(name);
            else
                appendDecimal(out, level.toInt());
            break;
        }
        case Converter::Relative:
            appendDecimal(out, event.timeStamp() - LoggingEvent::startTime());
            break;
        case Converter::ThreadName:
            appendUtf8(out, EventAccess::threadName(event));
            break;
        case Converter::File:
            appendLatin1(out, event.context().file);
            break;
        case Converter::Line:
            if (event.context().line >= 0)
                appendDecimal(out, event.context().line);
            break;
        case Converter::Function:
            appendLatin1(out, event.context().function);
            break;
        case Converter::Location: {
            const MessageContext context = event.context();
            appendLatin1(out, context.file);
            // The separators are written even when the line is -1, which leaves nothing between
            // the colon and " - ".
            out.push_back(':');
            if (context.line >= 0)
                appendDecimal(out, context.line);
            out.append(" - ");
            appendLatin1(out, context.function);
            break;
        }
        case Converter::NewLine:
            out.push_back('\n');
            break;
        }
        if (converter.minWidth > 0 || converter.maxWidth > 0)
            applyModifiers(out, start, converter);
    }
}

} // namespace Internal

namespace {
QString defaultPattern()
{
    return QStringLiteral("%m%n");
}
} // namespace

PatternLayout::PatternLayout(QObject* parent)
    : Layout(parent)
    , mFormatter(std::make_unique<Internal::PatternFormatter>(defaultPattern()))
{ }

PatternLayout::PatternLayout(const QString& pattern, QObject* parent)
    : Layout(parent)
    , mFormatter(std::make_unique<Internal::PatternFormatter>(pattern))
{ }

// Builds with the default pattern, then setConversionPattern replaces it; every value but
// TTCC_CONVERSION_PATTERN gives %m%n.
PatternLayout::PatternLayout(ConversionPattern conversionPattern, QObject* parent)
    : Layout(parent)
    , mFormatter(std::make_unique<Internal::PatternFormatter>(defaultPattern()))
{
    setConversionPattern(conversionPattern);
}

PatternLayout::~PatternLayout() = default;

QString PatternLayout::conversionPattern() const
{
    return mFormatter->pattern();
}

void PatternLayout::setConversionPattern(const QString& pattern)
{
    mFormatter->setPattern(pattern);
}

void PatternLayout::setConversionPattern(ConversionPattern conversionPattern)
{
    // Log4Qt's TTCC pattern uses %x (diagnostic context), which this library
    // does not have; the same line without it.
    mFormatter->setPattern(
        conversionPattern == TTCC_CONVERSION_PATTERN ? QStringLiteral("%r [%t] %p %c - %m%n") : defaultPattern());
}

bool PatternLayout::isValid() const
{
    // Valid exactly when the current compiled pattern has no error text; after an invalid pattern
    // the layout still formats, with %m%n.
    return mFormatter->error().isEmpty();
}

QString PatternLayout::errorString() const
{
    return mFormatter->error();
}

QString PatternLayout::format(const LoggingEvent& event)
{
    std::string text;
    mFormatter->format(event, text);
    // Builds the whole line in UTF-8 and converts it once; formatUtf8 skips that conversion and
    // appends to the caller's buffer.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void PatternLayout::formatUtf8(const LoggingEvent& event, std::string& out)
{
    mFormatter->format(event, out);
}

} // namespace Log4Qt
