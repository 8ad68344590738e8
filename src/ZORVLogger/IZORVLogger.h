// Copyright (c) ZORV framework developers. All rights reserved.
//
// The logging interface every component of the framework holds by reference:
// levels, the abstract logger, the header-inline message builder, the two
// inserters that let Qt strings reach a std::ostream, and the hex dump.
#pragma once

#include "zorvlogger_export.h"

#include <QByteArray>
#include <QString>

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

/// Writes all bytes of @p str, embedded zero bytes included.
inline std::ostream& operator<<(std::ostream& stream, const QByteArray& str)
{
    stream.write(str.constData(), str.size());
    return stream;
}

/// Writes @p str as UTF-8.
inline std::ostream& operator<<(std::ostream& stream, const QString& str)
{
    return stream << str.toUtf8();
}

namespace ZORV {

/// Log4Qt's level numbers; a larger value is more severe.
enum class LogLevel : int {
    Undefined = 0,
    Trace = 64,
    Debug = 96,
    Info = 128,
    Warning = 150,
    Error = 182,
    Fatal = 214
};

/// The abstract logger. Loggers belong to the logging library from creation to
/// process exit; callers hold them by reference and never copy or delete them.
/// Level tests read a cached value and may be called from any thread.
class IZORVLogger
{
public:
    using String = std::string; ///< UTF-8 text

    IZORVLogger() = default;
    IZORVLogger(const IZORVLogger&) = delete;
    IZORVLogger& operator=(const IZORVLogger&) = delete;
    virtual ~IZORVLogger() = default;

    /// The process-wide logger of that absolute dotted name, created on first use;
    /// the same object whichever logger is asked. Each name has its own logger,
    /// even when two names share a hash. The empty name gives the root logger.
    /// The name must not be a null pointer.
    virtual IZORVLogger& getZORVLogger(const char* fullqualifiedname) = 0;
    virtual IZORVLogger& getZORVLogger(const String& fullqualifiedname) = 0;

    virtual bool isTraceEnabled() const = 0;
    virtual bool isDebugEnabled() const = 0;
    virtual bool isInfoEnabled() const = 0;
    virtual bool isWarningEnabled() const = 0;
    virtual bool isErrorEnabled() const = 0;
    virtual bool isFatalEnabled() const = 0;
    virtual bool isLevelEnabled(LogLevel level) const = 0;

    /// Hands the message to the back end without a level test of its own.
    virtual void log(LogLevel level, const String& message, const char* file, int line, const char* function) = 0;
    virtual void logTrace(const String& message, const char* file, int line, const char* function) = 0;
    virtual void logDebug(const String& message, const char* file, int line, const char* function) = 0;
    virtual void logInfo(const String& message, const char* file, int line, const char* function) = 0;
    virtual void logWarning(const String& message, const char* file, int line, const char* function) = 0;
    virtual void logError(const String& message, const char* file, int line, const char* function) = 0;
    virtual void logFatal(const String& message, const char* file, int line, const char* function) = 0;
    virtual void logStartup(const char* file, int line, const char* function) = 0;
    virtual void logShutdown(const char* file, int line, const char* function) = 0;

    /// The full name the logger was created with; empty for the root logger.
    virtual String getLoggerName() const = 0;
    /// true: the builder puts nothing between inserted items (the default).
    virtual void setNoSpace(bool bNoSpace) = 0;
    virtual bool noSpace() const = 0;
};

/// Builds one message and hands it to the logger when the statement ends.
/// The file and function pointers are kept, not copied: pass literals.
/// An exception thrown by the logger's log() leaves the statement (so a
/// caller such as the Qt message handler can catch it); thrown while the
/// stack is already unwinding, it ends the process.
class LogStreamHelper
{
public:
    LogStreamHelper(IZORVLogger& logger, LogLevel level, const char* file, int line, const char* function)
        : m_logger(logger)
        , m_level(level)
        , m_line(line)
        , m_file(file)
        , m_func(function)
    { }

    // Not noexcept, as log() may throw. Inlined by force: the clean-up code
    // for that case would otherwise make the compiler call it out of line,
    // one call more in every enabled statement.
    [[gnu::always_inline]] ~LogStreamHelper() noexcept(false)
    {
        m_logger.log(m_level, m_buffer.str(), m_file, m_line, m_func);
    }

    template <typename T> LogStreamHelper& operator<<(const T& val)
    {
        insert(val);
        if (!m_logger.noSpace())
            m_buffer << ' ';
        return *this;
    }

private:
    template <typename T> void insert(const T& val)
    {
        if constexpr (std::is_enum_v<T>)
            m_buffer << static_cast<std::underlying_type_t<T>>(val);
        else
            m_buffer << val;
    }

    std::ostringstream m_buffer;
    IZORVLogger& m_logger;
    const LogLevel m_level;
    const int m_line;
    const char* const m_file;
    const char* const m_func;
};

namespace ZORVLoggerHelper {

/// Writes the @p a_size bytes at @p a_data into @p logger at @p level, eight
/// to a line: an 8-digit upper-case hex offset, then " XX" per byte. Does
/// nothing (and formats nothing) when @p level is not enabled on the logger
/// or @p a_data is null. The source location is the logging library's file,
/// with no function name.
ZORVLOGGER_EXPORT void hexDumpHelper(
    IZORVLogger& logger, LogLevel level, const void* a_data, const unsigned int a_size);

} // namespace ZORVLoggerHelper

} // namespace ZORV

// The guarded statement: the logger expression and the level test are each
// evaluated once; when the test fails no builder is made and nothing that
// follows the macro is evaluated.
//   ZORV_LOG_DEBUG(mLogger) << "query: " << text;
#define ZORV_LOG_AT(logger, test, level)                                                                               \
    if (auto& zorvLogTarget_ = (logger); !zorvLogTarget_.test()) {                                                     \
    } else                                                                                                             \
        ::ZORV::LogStreamHelper(zorvLogTarget_, ::ZORV::LogLevel::level, __FILE__, __LINE__, __PRETTY_FUNCTION__)

#define ZORV_LOG_TRACE(logger) ZORV_LOG_AT(logger, isTraceEnabled, Trace)
#define ZORV_LOG_DEBUG(logger) ZORV_LOG_AT(logger, isDebugEnabled, Debug)
#define ZORV_LOG_INFO(logger) ZORV_LOG_AT(logger, isInfoEnabled, Info)
#define ZORV_LOG_WARNING(logger) ZORV_LOG_AT(logger, isWarningEnabled, Warning)
#define ZORV_LOG_ERROR(logger) ZORV_LOG_AT(logger, isErrorEnabled, Error)
#define ZORV_LOG_FATAL(logger) ZORV_LOG_AT(logger, isFatalEnabled, Fatal)

// A notice: Info without a level test (start-up and notice lines).
#define ZORV_LOG_NOTICE(logger)                                                                                        \
    ::ZORV::LogStreamHelper((logger), ::ZORV::LogLevel::Info, __FILE__, __LINE__, __PRETTY_FUNCTION__)
