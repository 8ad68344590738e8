// Copyright (c) ZORV framework developers. All rights reserved.
//
// The dynamic symbol table of libZORVLogger holds exactly the library's
// public entry points and the type information that lets other libraries
// catch its two error types.
#include <QProcess>
#include <QTest>

#include <set>

class tst_Exports : public QObject
{
    Q_OBJECT

private slots:
    void exactlyThePublicSymbols();
};

void tst_Exports::exactlyThePublicSymbols()
{
    QProcess nm;
    nm.start(QStringLiteral("nm"),
        { QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral("-C"),
            QStringLiteral(ZORV_LOGGER_LIBRARY) });
    QVERIFY(nm.waitForFinished(60000));
    QCOMPARE(nm.exitStatus(), QProcess::NormalExit);
    QCOMPARE(nm.exitCode(), 0);

    std::set<QByteArray> symbols;
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
        // "<address> <type> <demangled name>"
        const int first = int(line.indexOf(' '));
        if (first < 0)
            continue;
        const QByteArray type = line.mid(first + 1, 1);
        const QByteArray name = line.mid(first + 3);
        if (type == "A") // linker version nodes
            continue;
        symbols.insert(name);
    }

    const std::set<QByteArray> expected {
        "ZORV::ZORVLoggerBootstrap::getZORVRootLogger()",
        "ZORV::ZORVLoggerBootstrap::createZORVRootLogger(QString const&, bool, QString const&, bool)",
        "ZORV::ZORVLoggerHelper::hexDumpHelper(ZORV::IZORVLogger&, ZORV::LogLevel, void const*, unsigned int)",
        "ZORV::getMemoryLogger()",
        "ZORV::getMemoryData[abi:cxx11]()",
        "typeinfo for ZORV::ZORVLogger::NotCreatedError",
        "typeinfo name for ZORV::ZORVLogger::NotCreatedError",
        "typeinfo for ZORV::ZORVLogger::AlreadyCreatedError",
        "typeinfo name for ZORV::ZORVLogger::AlreadyCreatedError",
    };
    for (const QByteArray& name : expected)
        QVERIFY2(symbols.count(name) == 1, QByteArray("missing: " + name).constData());
    for (const QByteArray& name : symbols)
        QVERIFY2(expected.count(name) == 1, QByteArray("unexpected export: " + name).constData());
}

QTEST_GUILESS_MAIN(tst_Exports)
#include "tst_zorvloggerexports.moc"
