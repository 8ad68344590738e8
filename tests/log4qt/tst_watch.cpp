// Copyright (c) ZORV framework developers. All rights reserved.
//
// configureAndWatch: a change of the file (rewritten in place or replaced by
// rename, as editors do) is re-read (reset, then configure) and
// configurationFileChanged emitted with the error flag.
#include <log4qt/helpers/configuratorhelper.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/propertyconfigurator.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Log4Qt;

class TestWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void rewriteInPlace();
    void replaceByRename();
    void brokenChange();
    void deletedAndRecreated();
    void unchangedTouchIsNoChange();

private:
    void write(const QString& fileName, const QByteArray& content);
    void replace(const QByteArray& content);
    QTemporaryDir mDir;
    QString mFile;
};

void TestWatch::write(const QString& fileName, const QByteArray& content)
{
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void TestWatch::replace(const QByteArray& content)
{
    const QString temporary = mFile + QLatin1String(".tmp");
    write(temporary, content);
    QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(mFile).constData()) == 0);
}

void TestWatch::initTestCase()
{
    mFile = mDir.filePath(QStringLiteral("watched.properties"));
    write(mFile, "log4j.rootLogger=WARN\nlog4j.logger.watched=ERROR\n");
    QVERIFY(PropertyConfigurator::configureAndWatch(mFile));
    QCOMPARE(ConfiguratorHelper::configurationFile(), mFile);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::ERROR_INT));
}

void TestWatch::rewriteInPlace()
{
    QSignalSpy spy(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged);
    LogManager::logger(QStringLiteral("other"))->setLevel(Level::FATAL_INT);
    write(mFile, "log4j.rootLogger=INFO\nlog4j.logger.watched=DEBUG\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    QCOMPARE(spy.at(0).at(0).toString(), mFile);
    QCOMPARE(spy.at(0).at(1).toBool(), false);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::DEBUG_INT));
    QVERIFY(LogManager::logger(QStringLiteral("watched"))->isDebugEnabled());
    QCOMPARE(LogManager::rootLogger()->level(), Level(Level::INFO_INT));
    // Reset before configuring: a logger the file does not name lost its level.
    QCOMPARE(LogManager::logger(QStringLiteral("other"))->level(), Level());
}

void TestWatch::replaceByRename()
{
    QSignalSpy spy(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged);
    replace("log4j.rootLogger=INFO\nlog4j.logger.watched=WARN\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::WARN_INT));
    // The replaced file is still watched.
    replace("log4j.rootLogger=INFO\nlog4j.logger.watched=TRACE\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 10000);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::TRACE_INT));
    write(mFile, "log4j.rootLogger=INFO\nlog4j.logger.watched=INFO\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 3, 10000);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::INFO_INT));
}

void TestWatch::brokenChange()
{
    QSignalSpy spy(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged);
    write(mFile, "log4j.rootLogger=INFO, Missing\nlog4j.logger.watched=ERROR\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    QCOMPARE(spy.at(0).at(1).toBool(), true);
    QCOMPARE(ConfiguratorHelper::configureError().size(), 1);
    QVERIFY(ConfiguratorHelper::configureError().first().message().contains(QLatin1String("Missing")));
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::ERROR_INT));
    write(mFile, "log4j.rootLogger=INFO\nlog4j.logger.watched=DEBUG\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 2, 10000);
    QCOMPARE(spy.at(1).at(1).toBool(), false);
    QVERIFY(ConfiguratorHelper::configureError().isEmpty());
}

void TestWatch::deletedAndRecreated()
{
    QSignalSpy spy(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged);
    QVERIFY(QFile::remove(mFile));
    QTest::qWait(400);
    QCOMPARE(spy.size(), 0); // a missing file leaves the configuration alone
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::DEBUG_INT));
    write(mFile, "log4j.rootLogger=INFO\nlog4j.logger.watched=FATAL\n");
    QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    QCOMPARE(LogManager::logger(QStringLiteral("watched"))->level(), Level(Level::FATAL_INT));
}

void TestWatch::unchangedTouchIsNoChange()
{
    QSignalSpy spy(ConfiguratorHelper::instance(), &ConfiguratorHelper::configurationFileChanged);
    // A change of another file in the directory is not a change of this one.
    write(mDir.filePath(QStringLiteral("unrelated.txt")), "x");
    QVERIFY(
        QFile::rename(mDir.filePath(QStringLiteral("unrelated.txt")), mDir.filePath(QStringLiteral("unrelated2.txt"))));
    QTest::qWait(400);
    QCOMPARE(spy.size(), 0);
}

QTEST_GUILESS_MAIN(TestWatch)
#include "tst_watch.moc"
