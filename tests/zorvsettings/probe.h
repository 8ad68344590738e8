// Copyright (c) ZORV framework developers. All rights reserved.
//
// Runs one settings scenario in a fresh zorvsettings_probe process, inside a
// temporary directory that stands in for HOME, the native settings stores and
// the system temporary directory.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <utility>

namespace ProbeTest {

// The variables that the settings library reads, and those that decide where
// Qt looks for native stores and its temporary directory: none of them may
// leak in from the environment that runs the tests.
inline const QStringList& controlledVariables()
{
    static const QStringList names { QStringLiteral("USER"), QStringLiteral("HOME"), QStringLiteral("WYX_PATH"),
        QStringLiteral("TMP_PATH"), QStringLiteral("TMP"), QStringLiteral("HOST"),
        QStringLiteral("KYB_CONF_GLOBAL_SECTION_NAME"), QStringLiteral("XDG_CONFIG_HOME"),
        QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("TMPDIR") };
    return names;
}

struct Scenario
{
    Scenario(QStringList files_ = {}, QStringList env_ = {}, QStringList steps_ = {}, QStringList unreadable_ = {})
        : files(std::move(files_))
        , env(std::move(env_))
        , steps(std::move(steps_))
        , unreadable(std::move(unreadable_))
    { }

    // "relative/path=content"; "relative/path/" makes a directory.
    QStringList files;
    // "NAME=value" sets, "-NAME" unsets.
    QStringList env;
    // "step" for an action, "step => result" for a query.
    QStringList steps;
    // Files made unreadable (mode 000) before the run.
    QStringList unreadable;
    // Run as user "nobody" when the tests run as root, so that permissions
    // hold and nothing outside the temporary directory can be created.
    bool asNobody = false;
};

class Probe
{
public:
    Probe()
    {
        if (!m_dir.isValid())
            return;
        m_root = m_dir.path();
        for (const char* sub : { "home", "xdg", "xdgsys", "systmp" })
            QDir(m_root).mkpath(QLatin1String(sub));
    }

    QString root() const { return m_root; }

    QString expand(QString text) const { return text.replace(QLatin1String("$T"), m_root); }

    // Runs the scenario and compares every query line with its expectation.
    void check(const Scenario& scenario)
    {
        QVERIFY2(m_dir.isValid(), qPrintable(m_dir.errorString()));
        for (const QString& spec : scenario.files) {
            const int eq = spec.indexOf(QLatin1Char('='));
            const QString rel = eq < 0 ? spec : spec.left(eq);
            const QString path = m_root + QLatin1Char('/') + rel;
            if (rel.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(path));
                continue;
            }
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
            const QByteArray content = expand(spec.mid(eq + 1)).toUtf8();
            QCOMPARE(file.write(content), qint64(content.size()));
            QVERIFY(file.flush());
        }
        for (const QString& rel : scenario.unreadable)
            QVERIFY(QFile::setPermissions(m_root + QLatin1Char('/') + rel, QFileDevice::Permissions()));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& name : controlledVariables())
            env.remove(name);
        env.insert(QStringLiteral("HOME"), m_root + QLatin1String("/home"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root + QLatin1String("/xdg"));
        env.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_root + QLatin1String("/xdgsys"));
        env.insert(QStringLiteral("TMPDIR"), m_root + QLatin1String("/systmp"));
        for (const QString& spec : scenario.env) {
            if (spec.startsWith(QLatin1Char('-'))) {
                env.remove(spec.mid(1));
                continue;
            }
            const int eq = spec.indexOf(QLatin1Char('='));
            QVERIFY2(eq > 0, qPrintable(spec));
            env.insert(spec.left(eq), expand(spec.mid(eq + 1)));
        }

        QStringList args;
        QStringList expected;
        for (const QString& raw : scenario.steps) {
            const QString step = expand(raw);
            const int arrow = step.indexOf(QLatin1String(" => "));
            args << (arrow < 0 ? step : step.left(arrow));
            if (arrow >= 0)
                expected << step;
        }

        QProcess process;
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(m_root);
        if (scenario.asNobody && ::geteuid() == 0) {
            // The child must reach the temporary directory as "nobody".
            QVERIFY(QFile::setPermissions(m_root,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
            process.setChildProcessModifier([] {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            });
        }
        process.start(QStringLiteral(ZORVSETTINGS_PROBE), args);
        QVERIFY2(process.waitForFinished(30000), qPrintable(process.errorString()));
        const QByteArray errors = process.readAllStandardError();
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, errors.constData());

        QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.constLast().isEmpty())
            lines.removeLast();
        QCOMPARE(lines, expected);
    }

private:
    QTemporaryDir m_dir;
    QString m_root;
};

} // namespace ProbeTest

Q_DECLARE_METATYPE(ProbeTest::Scenario)
