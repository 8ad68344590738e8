// Copyright (c) ZORV framework developers. All rights reserved.
//
// The library's one logger class. It is internal to libZORVLogger: other code
// reaches loggers only as IZORVLogger& through ZORVLoggerBootstrap, and
// includes this header only to catch NotCreatedError and AlreadyCreatedError.
#pragma once

#include "IZORVLogger.h"
#include "zorvlogger_export.h"

#include <QString>

#include <atomic>
#include <string>

namespace Log4Qt {
class Logger;
}

namespace ZORV {

class CleanupHelper;

/// A named logger over one Log4Qt logger, with the lowest level Log4Qt lets
/// through cached atomically so that level tests never call into Log4Qt.
class ZORVLogger final : public IZORVLogger
{
public:
    /// Thrown when the root logger is asked for before it was created. Not a
    /// std::exception: only a handler for this type or a catch-all sees it.
    class ZORVLOGGER_EXPORT NotCreatedError
    {
    };
    /// Thrown by a second root-logger creation that does not ignore it.
    class ZORVLOGGER_EXPORT AlreadyCreatedError
    {
    };

    ZORVLogger(const ZORVLogger&) = delete;
    ZORVLogger(ZORVLogger&&) = delete;
    ZORVLogger& operator=(const ZORVLogger&) = delete;
    ZORVLogger& operator=(ZORVLogger&&) = delete;
    ~ZORVLogger() override;

    IZORVLogger& getZORVLogger(const char* fullqualifiedname) override;
    IZORVLogger& getZORVLogger(const String& fullqualifiedname) override;

    bool isTraceEnabled() const override;
    bool isDebugEnabled() const override;
    bool isInfoEnabled() const override;
    bool isWarningEnabled() const override;
    bool isErrorEnabled() const override;
    bool isFatalEnabled() const override;
    bool isLevelEnabled(LogLevel level) const override;

    void log(LogLevel level, const String& message, const char* file, int line, const char* function) override;
    void logTrace(const String& message, const char* file, int line, const char* function) override;
    void logDebug(const String& message, const char* file, int line, const char* function) override;
    void logInfo(const String& message, const char* file, int line, const char* function) override;
    void logWarning(const String& message, const char* file, int line, const char* function) override;
    void logError(const String& message, const char* file, int line, const char* function) override;
    void logFatal(const String& message, const char* file, int line, const char* function) override;
    void logStartup(const char* file, int line, const char* function) override;
    void logShutdown(const char* file, int line, const char* function) override;

    String getLoggerName() const override;
    void setNoSpace(bool bNoSpace) override;
    bool noSpace() const override;

    /// The root logger; throws NotCreatedError while none exists.
    static ZORVLogger& getZORVRootLogger();
    /// See ZORVLoggerBootstrap::createZORVRootLogger.
    static ZORVLogger& createZORVRootLogger(
        const QString& configfilename, bool ignorealreadycreated, const QString& logOutputName, bool quiet);

protected:
    /// Refreshes the cached level of every registered logger and of the root
    /// logger; run after each reconfiguration from the watched file.
    static void configurationFileChanged();
    /// Recomputes this logger's cached level from Log4Qt.
    void configChanged();

private:
    friend class CleanupHelper;

    explicit ZORVLogger(const std::string& fullqualifiedname);
    IZORVLogger& lookup(const char* fullqualifiedname, std::size_t length);

    Log4Qt::Logger* logger_ptr = nullptr;
    const std::string name;
    std::atomic<int> currentLevel;
    bool m_bNoSpace;

    static ZORVLogger* rootlogger_ptr;
    static CleanupHelper s_cleanup;
};

} // namespace ZORV
