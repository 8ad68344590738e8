// Copyright (c) ZORV framework developers. All rights reserved.
//
// The Qt message handler installed by ZORV::LoggerHandler. Included once by
// zorvloggerhandler.cpp, so every application library has its own copy; not
// a public header.
#pragma once

#include "IZORVLogger.h"
#include "ZORVLoggerBootstrap.h"

#include <QMessageLogContext>
#include <QString>

#include <atomic>
#include <cstdio>

namespace {

// PulseAudio's complaint on hosts without a sound server comes with every
// start of a multimedia object; one record of it is enough. Never destroyed:
// messages still arrive while the process's statics are torn down.
const QString& qtMsgFilterText()
{
    static const QString* const text = new QString(QStringLiteral("PulseAudioService: pa_context_connect() failed"));
    return *text;
}

std::atomic<bool> s_qtMsgFilterPassed { false };

void writeFallback(QtMsgType type, const QString& msg)
{
    FILE* out = nullptr;
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        out = stdout;
        break;
    case QtWarningMsg:
    case QtCriticalMsg:
    case QtFatalMsg:
        out = stderr;
        break;
    }
    if (!out)
        return;
    const QByteArray text = msg.toLocal8Bit();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), out);
}

} // namespace

// The function text of the handler's records, spelt alike by every compiler
// (clang's own signature text has "const QString &").
constexpr const char* qtMsgHandlerFunction = "void qtMsgHandler(QtMsgType, const QMessageLogContext&, const QString&)";

// The handler's guarded statement for one level: ZORV_LOG_AT with the fixed
// function text.
#define ZORV_QT_MSG_LOG(logger, test, level)                                                                           \
    if (!(logger).test()) {                                                                                            \
    } else                                                                                                             \
        ::ZORV::LogStreamHelper((logger), ::ZORV::LogLevel::level, __FILE__, __LINE__, qtMsgHandlerFunction)

static void qtMsgHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    Q_UNUSED(context)

    if (msg.startsWith(qtMsgFilterText())) {
        // Test and set in one step: of messages racing in several threads
        // exactly one passes.
        if (s_qtMsgFilterPassed.exchange(true))
            return;
        type = QtCriticalMsg;
    }

    // A handler must not throw back into Qt; the root logger may be missing
    // (before creation or during exit) or logging may fail otherwise (the
    // builder lets an exception of log() through to here).
    try {
        ZORV::IZORVLogger& qtLogger = ZORV::ZORVLoggerBootstrap::getZORVRootLogger().getZORVLogger("ZORV.Qt");
        switch (type) {
        case QtDebugMsg:
            ZORV_QT_MSG_LOG(qtLogger, isDebugEnabled, Debug) << msg;
            break;
        case QtInfoMsg:
            ZORV_QT_MSG_LOG(qtLogger, isInfoEnabled, Info) << msg;
            break;
        case QtWarningMsg:
            ZORV_QT_MSG_LOG(qtLogger, isWarningEnabled, Warning) << msg;
            break;
        case QtCriticalMsg:
            ZORV_QT_MSG_LOG(qtLogger, isErrorEnabled, Error) << msg;
            break;
        case QtFatalMsg:
            ZORV_QT_MSG_LOG(qtLogger, isFatalEnabled, Fatal) << msg;
            break;
        }
    } catch (...) {
        // Even the fallback may fail (out of memory); Qt must not see it.
        try {
            writeFallback(type, msg);
        } catch (...) { }
    }
}

#undef ZORV_QT_MSG_LOG
