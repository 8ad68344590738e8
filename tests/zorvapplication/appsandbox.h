// Copyright (c) ZORV framework developers. All rights reserved.
//
// The fixture of the application-frame tests: a temporary directory that is
// the probe's working directory and HOME, with a project configuration file
// "kyb-xq.conf" that points the log directory into it, and a runner for the
// probe programs (one per application class).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

namespace AppTest {

/// The probe program for "core", "gui", "widgets" or "single".
inline QString probeProgram(const QString& kind)
{
    if (kind == QLatin1String("core"))
        return QStringLiteral(ZORV_PROBE_CORE);
    if (kind == QLatin1String("gui"))
        return QStringLiteral(ZORV_PROBE_GUI);
    if (kind == QLatin1String("widgets"))
        return QStringLiteral(ZORV_PROBE_WIDGETS);
    if (kind == QLatin1String("single"))
        return QStringLiteral(ZORV_PROBE_SINGLE);
    return QString();
}

struct Result
{
    QByteArray out;
    QByteArray err;
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    bool finished = false;

    QList<QByteArray> outLines() const { return out.split('\n'); }
    bool normalExit() const { return finished && status == QProcess::NormalExit && exitCode == 0; }
};

/// A Kyb::RollingFileAppender for the whole hierarchy with a layout that
/// shows level, logger, message and source location. Its own File option is
/// used only when the log file name handed on is empty.
inline QByteArray propertiesText(const QString& ownFile, const QByteArray& qtLoggerLevel = QByteArray())
{
    QByteArray text = "log4j.rootLogger=TRACE, K\n"
                      "log4j.appender.K=Kyb::RollingFileAppender\n"
                      "log4j.appender.K.File="
        + QFile::encodeName(ownFile)
        + "\n"
          "log4j.appender.K.layout=org.apache.log4j.PatternLayout\n"
          "log4j.appender.K.layout.ConversionPattern=%p|%c|%m|%F|%L|%M%n\n";
    if (!qtLoggerLevel.isEmpty())
        text += "log4j.logger.ZORV.Qt=" + qtLoggerLevel + "\n";
    return text;
}

class Sandbox
{
public:
    Sandbox()
    {
        m_env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
            { "LOG4QT_LOGDIR", "LOG4QT_USER", "WYX_PATH", "TMP_PATH", "KYB_CONF_GLOBAL_SECTION_NAME" })
            m_env.remove(QLatin1String(name));
        m_env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        m_env.insert(QStringLiteral("USER"), QStringLiteral("op1"));
        // Qt's GUI classes complain on standard error without a private
        // runtime directory.
        QDir().mkpath(path(QStringLiteral("runtime")));
        QFile::setPermissions(
            path(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        QDir().mkpath(path(QStringLiteral("home")));
        QDir().mkpath(logDir());
        writeFile(QStringLiteral("home/kyb-xq.conf"), "[Global]\nLogPath=" + QFile::encodeName(logDir()) + "\n");
    }

    bool isValid() const { return m_dir.isValid(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString logDir() const { return path(QStringLiteral("log")); }
    QProcessEnvironment& environment() { return m_env; }

    bool writeFile(const QString& relative, const QByteArray& content) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size()
            && file.flush();
    }

    /// The default properties file "probe.props" with its own file
    /// "log/props.log".
    bool writeProperties(
        const QByteArray& qtLoggerLevel = QByteArray(), const QString& name = QStringLiteral("probe.props")) const
    {
        return writeFile(name, propertiesText(path(QStringLiteral("log/props.log")), qtLoggerLevel));
    }

    QProcess* start(const QString& kind, const QStringList& args)
    {
        auto* process = new QProcess;
        process->setProgram(probeProgram(kind));
        process->setArguments(args);
        process->setWorkingDirectory(m_dir.path());
        process->setProcessEnvironment(m_env);
        process->start();
        return process;
    }

    Result run(const QString& kind, const QStringList& args)
    {
        QProcess* process = start(kind, args);
        Result result;
        result.finished = process->waitForFinished(60000);
        if (!result.finished)
            process->kill();
        result.out = process->readAllStandardOutput();
        result.err = process->readAllStandardError();
        result.exitCode = process->exitCode();
        result.status = process->exitStatus();
        delete process;
        return result;
    }

    /// The lines of a log file; empty when it does not exist.
    QList<QByteArray> logLines(const QString& fileName) const
    {
        QFile file(QDir(logDir()).filePath(fileName));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
};

/// Whether the project configuration file in the build tree, searched before
/// HOME, would shadow the sandbox's.
inline bool buildTreeHasProjectConfig()
{
    return QFile::exists(QStringLiteral(ZORV_TEST_BUILD_ROOT "/kyb-xq.conf"));
}

} // namespace AppTest
