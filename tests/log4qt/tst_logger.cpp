// Copyright (c) ZORV framework developers. All rights reserved.
//
// The repository, level inheritance, thresholds, additivity and reset.
#include <log4qt/hierarchy.h>
#include <log4qt/logger.h>
#include <log4qt/logmanager.h>
#include <log4qt/varia/listappender.h>

#include <QTest>

using namespace Log4Qt;

class TestLogger : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void hierarchyCreation();
    void rootLogger();
    void inheritance_data();
    void inheritance();
    void enabledQueries();
    void repositoryThreshold();
    void additivity();
    void appenderThreshold();
    void logWithLocation();
    void appenderManagement();
    void reset();
    void loggerLevelAsProperty();

private:
    // Builds a named, activated ListAppender and wraps it in the shared pointer type that loggers
    // take. The returned pointer keeps the appender alive, so tests can read its events after
    // attaching it.
    static AppenderSharedPtr listAppender(const QString& name)
    {
        auto* appender = new ListAppender;
        appender->setName(name);
        appender->activateOptions();
        return AppenderSharedPtr(appender);
    }
    // Reads back the events a ListAppender collected. The cast yields null for any other appender
    // type, so this is only called on appenders built by listAppender().
    static QList<LoggingEvent> events(const AppenderSharedPtr& appender)
    {
        return qobject_cast<ListAppender*>(appender.data())->list();
    }
};

// Every test shares one global repository, so resetting before each one clears the levels,
// appenders, additivity and threshold left by earlier tests. reset() shows that loggers stay valid
// across a reset, because it keeps using its logger pointer afterwards.
void TestLogger::init()
{
    LogManager::resetConfiguration();
}

// Resetting after each test also detaches the ListAppenders still attached to loggers, so none of
// them stays attached past the test that made it.
void TestLogger::cleanup()
{
    LogManager::resetConfiguration();
}

// Asking for a dotted name creates every missing ancestor and links each one to its parent, ending
// at the root. Later lookups through the repository, LogManager or Logger all return the same
// object.
void TestLogger::hierarchyCreation()
{
    LoggerRepository* repository = LogManager::loggerRepository();
    QVERIFY(repository);
    QVERIFY(!repository->exists(QStringLiteral("h1.h2.h3")));
    Logger* leaf = repository->logger(QStringLiteral("h1.h2.h3"));
    QCOMPARE(leaf->name(), QStringLiteral("h1.h2.h3"));
    QVERIFY(repository->exists(QStringLiteral("h1.h2")));
    QVERIFY(repository->exists(QStringLiteral("h1")));
    Logger* middle = repository->logger(QStringLiteral("h1.h2"));
    QCOMPARE(leaf->parentLogger(), middle);
    QCOMPARE(middle->parentLogger(), repository->logger(QStringLiteral("h1")));
    QCOMPARE(repository->logger(QStringLiteral("h1"))->parentLogger(), repository->rootLogger());
    QCOMPARE(repository->logger(QStringLiteral("h1.h2.h3")), leaf);
    QCOMPARE(LogManager::logger(QStringLiteral("h1.h2.h3")), leaf);
    QCOMPARE(Logger::logger(QStringLiteral("h1.h2.h3")), leaf);
    QVERIFY(repository->loggers().contains(leaf));
    QCOMPARE(leaf->loggerRepository(), repository);
}

// The root logger has no parent, is what an empty name maps to, and ignores a null level. That
// means a walk up the parents for an effective level always ends at a real level.
void TestLogger::rootLogger()
{
    Logger* root = LogManager::rootLogger();
    QCOMPARE(root->name(), QStringLiteral("root"));
    QVERIFY(!root->parentLogger());
    QCOMPARE(LogManager::logger(QString()), root);
    QCOMPARE(root->level(), Level(Level::DEBUG_INT));
    root->setLevel(Level::NULL_INT); // the root logger always has a level
    QCOMPARE(root->level(), Level(Level::DEBUG_INT));
    root->setLevel(Level::ERROR_INT);
    QCOMPARE(root->effectiveLevel(), Level(Level::ERROR_INT));
}

void TestLogger::inheritance_data()
{
    QTest::addColumn<int>("rootLevel");
    QTest::addColumn<int>("aLevel");
    QTest::addColumn<int>("abLevel");
    QTest::addColumn<int>("expected"); // effective level of a.b.c

    QTest::newRow("all inherit from root") << int(Level::WARN_INT) << 0 << 0 << int(Level::WARN_INT);
    QTest::newRow("grandparent") << int(Level::WARN_INT) << int(Level::DEBUG_INT) << 0 << int(Level::DEBUG_INT);
    QTest::newRow("parent") << int(Level::WARN_INT) << int(Level::DEBUG_INT) << int(Level::FATAL_INT)
                            << int(Level::FATAL_INT);
    QTest::newRow("parent below root") << int(Level::ERROR_INT) << 0 << int(Level::TRACE_INT) << int(Level::TRACE_INT);
}

void TestLogger::inheritance()
{
    QFETCH(int, rootLevel);
    QFETCH(int, aLevel);
    QFETCH(int, abLevel);
    QFETCH(int, expected);
    // Every row sets all three levels, so no value from an earlier row can leak in by inheritance.
    LogManager::rootLogger()->setLevel(static_cast<Level::Value>(rootLevel));
    LogManager::logger(QStringLiteral("inh.a"))->setLevel(static_cast<Level::Value>(aLevel));
    LogManager::logger(QStringLiteral("inh.a.b"))->setLevel(static_cast<Level::Value>(abLevel));
    Logger* leaf = LogManager::logger(QStringLiteral("inh.a.b.c"));
    // The leaf keeps a default Level, so its effectiveLevel can only come from an ancestor.
    QCOMPARE(leaf->level(), Level());
    QCOMPARE(leaf->effectiveLevel().toInt(), expected);
}

// The is*Enabled queries compare the asked level with the logger's level. At WARN, only WARN and
// higher pass; OFF blocks even FATAL; ALL lets everything through.
void TestLogger::enabledQueries()
{
    Logger* logger = LogManager::logger(QStringLiteral("enabled"));
    logger->setLevel(Level::WARN_INT);
    QVERIFY(!logger->isTraceEnabled());
    QVERIFY(!logger->isDebugEnabled());
    QVERIFY(!logger->isInfoEnabled());
    QVERIFY(logger->isWarnEnabled());
    QVERIFY(logger->isErrorEnabled());
    QVERIFY(logger->isFatalEnabled());
    logger->setLevel(Level::TRACE_INT);
    QVERIFY(logger->isTraceEnabled());
    logger->setLevel(Level::OFF_INT);
    QVERIFY(!logger->isFatalEnabled());
    logger->setLevel(Level::ALL_INT);
    QVERIFY(logger->isTraceEnabled());
    QVERIFY(logger->isEnabledFor(Level::DEBUG_INT));
}

// The repository threshold is a second gate over every logger. With the logger at DEBUG and the
// threshold at ERROR, a WARN is dropped even though the logger's level allows it, and only the
// ERROR event reaches the appender.
void TestLogger::repositoryThreshold()
{
    LoggerRepository* repository = LogManager::loggerRepository();
    QCOMPARE(repository->threshold(), Level(Level::ALL_INT));
    Logger* logger = LogManager::logger(QStringLiteral("threshold"));
    logger->setLevel(Level::DEBUG_INT);
    const AppenderSharedPtr appender = listAppender(QStringLiteral("list"));
    logger->addAppender(appender);
    repository->setThreshold(Level::ERROR_INT);
    QVERIFY(repository->isDisabled(Level::WARN_INT));
    QVERIFY(!repository->isDisabled(Level::ERROR_INT));
    QVERIFY(!logger->isWarnEnabled());
    QVERIFY(logger->isErrorEnabled());
    logger->logWithLocation(Level::WARN_INT, __FILE__, __LINE__, Q_FUNC_INFO, QStringLiteral("dropped"));
    logger->logWithLocation(Level::ERROR_INT, __FILE__, __LINE__, Q_FUNC_INFO, QStringLiteral("kept"));
    QCOMPARE(events(appender).size(), 1);
    QCOMPARE(events(appender).first().message(), QStringLiteral("kept"));
    // The threshold can also be set from a level name; lowercase "all" restores ALL and so
    // re-enables DEBUG on the logger.
    repository->setThreshold(QStringLiteral("all"));
    QCOMPARE(repository->threshold(), Level(Level::ALL_INT));
    QVERIFY(logger->isDebugEnabled());
}

// An event goes to the logger's own appenders and then to each ancestor's in turn. A logger with
// additivity off stops the walk right after its own appenders.
void TestLogger::additivity()
{
    const AppenderSharedPtr rootList = listAppender(QStringLiteral("root"));
    const AppenderSharedPtr parentList = listAppender(QStringLiteral("parent"));
    const AppenderSharedPtr childList = listAppender(QStringLiteral("child"));
    LogManager::rootLogger()->addAppender(rootList);
    Logger* parent = LogManager::logger(QStringLiteral("add.parent"));
    Logger* child = LogManager::logger(QStringLiteral("add.parent.child"));
    parent->addAppender(parentList);
    child->addAppender(childList);

    child->log(Level::INFO_INT, QStringLiteral("one"));
    QCOMPARE(childList.objectCast<ListAppender>()->list().size(), 1);
    QCOMPARE(events(parentList).size(), 1);
    QCOMPARE(events(rootList).size(), 1);

    // With the parent non-additive, the child and the parent still receive "two", but root does
    // not.
    parent->setAdditivity(false);
    child->log(Level::INFO_INT, QStringLiteral("two"));
    QCOMPARE(events(childList).size(), 2);
    QCOMPARE(events(parentList).size(), 2);
    QCOMPARE(events(rootList).size(), 1); // stopped at the parent

    // Now the child is non-additive too, so "three" reaches only the child's appender.
    child->setAdditivity(false);
    child->log(Level::INFO_INT, QStringLiteral("three"));
    QCOMPARE(events(childList).size(), 3);
    QCOMPARE(events(parentList).size(), 2);

    // The level test is the logger's own, not the ancestors'.
    child->setAdditivity(true);
    parent->setAdditivity(true);
    // The parent is at ERROR and the child at DEBUG. The DEBUG event "four" passes the child's
    // level test and is then handed to the parent's and root's appenders without checking their
    // levels, so the parent count goes from 2 to 3 and root from 1 to 2.
    parent->setLevel(Level::ERROR_INT);
    child->setLevel(Level::DEBUG_INT);
    child->log(Level::DEBUG_INT, QStringLiteral("four"));
    QCOMPARE(events(parentList).size(), 3);
    QCOMPARE(events(rootList).size(), 2);
}

// The appender's own threshold filters after the logger. With it at WARN, INFO is dropped while
// WARN and ERROR are kept in order, so the bound is inclusive.
void TestLogger::appenderThreshold()
{
    auto* list = new ListAppender;
    list->setThreshold(Level::WARN_INT);
    list->activateOptions();
    // The shared pointer owns the appender from here on; the raw list pointer is only used to read
    // the events while appender is alive.
    const AppenderSharedPtr appender(list);
    Logger* logger = LogManager::logger(QStringLiteral("appthreshold"));
    logger->addAppender(appender);
    logger->log(Level::INFO_INT, QStringLiteral("below"));
    logger->log(Level::WARN_INT, QStringLiteral("at"));
    logger->log(Level::ERROR_INT, QStringLiteral("above"));
    const QList<LoggingEvent> received = list->list();
    QCOMPARE(received.size(), 2);
    QCOMPARE(received.at(0).message(), QStringLiteral("at"));
    QCOMPARE(received.at(1).message(), QStringLiteral("above"));
}

// logWithLocation checks the logger's level first. It then records the level, the logger and its
// name, the message, a timestamp taken during the call, the given file, line and function, and a
// thread name.
void TestLogger::logWithLocation()
{
    const AppenderSharedPtr appender = listAppender(QStringLiteral("location"));
    Logger* logger = LogManager::logger(QStringLiteral("location.test"));
    logger->addAppender(appender);
    logger->setLevel(Level::INFO_INT);
    logger->logWithLocation(Level::DEBUG_INT, "file.cpp", 1, "f()", QStringLiteral("not enabled"));
    QVERIFY(events(appender).isEmpty());
    // The exact timestamp can't be predicted, so it is bounded by clock reads taken just before
    // and just after the call.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    logger->logWithLocation(Level::INFO_INT, "src/file.cpp", 42, "void f(int)", QStringLiteral("text"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(events(appender).size(), 1);
    const LoggingEvent event = events(appender).first();
    QCOMPARE(event.level(), Level(Level::INFO_INT));
    QCOMPARE(event.logger(), logger);
    QCOMPARE(event.loggerName(), QStringLiteral("location.test"));
    QCOMPARE(event.message(), QStringLiteral("text"));
    QVERIFY(event.timeStamp() >= before && event.timeStamp() <= after);
    // The context fields are char pointers, so they are wrapped in QByteArray to compare their
    // text rather than their addresses.
    QCOMPARE(QByteArray(event.context().file), QByteArray("src/file.cpp"));
    QCOMPARE(event.context().line, 42);
    QCOMPARE(QByteArray(event.context().function), QByteArray("void f(int)"));
    QVERIFY(!event.threadName().isEmpty());
    // A null function is passed through.
    logger->logWithLocation(Level::INFO_INT, "f.cpp", 7, nullptr, QStringLiteral("no function"));
    QVERIFY(!events(appender).last().context().function);
    // log() has no location.
    logger->log(Level::WARN_INT, QStringLiteral("plain"));
    QCOMPARE(events(appender).last().context().line, -1);
    QVERIFY(!events(appender).last().context().file);
}

// addAppender ignores an appender that is already attached. A lookup by name returns a null
// pointer when nothing matches, and removal works either by pointer or by name.
void TestLogger::appenderManagement()
{
    Logger* logger = LogManager::logger(QStringLiteral("manage"));
    const AppenderSharedPtr a = listAppender(QStringLiteral("A"));
    const AppenderSharedPtr b = listAppender(QStringLiteral("B"));
    logger->addAppender(a);
    logger->addAppender(b);
    logger->addAppender(a); // no duplicate
    QCOMPARE(logger->appenders().size(), 2);
    QCOMPARE(logger->appender(QStringLiteral("B")), b);
    QVERIFY(logger->appender(QStringLiteral("C")).isNull());
    QVERIFY(logger->isAttached(a));
    logger->removeAppender(a);
    QVERIFY(!logger->isAttached(a));
    QCOMPARE(logger->appenders().size(), 1);
    logger->removeAppender(QStringLiteral("B"));
    QVERIFY(logger->appenders().isEmpty());
    logger->addAppender(a);
    logger->removeAllAppenders();
    QVERIFY(logger->appenders().isEmpty());
    // This logger has no appenders left, and root has none after init, so a receives nothing.
    logger->log(Level::FATAL_INT, QStringLiteral("nowhere"));
    QVERIFY(events(a).isEmpty());
}

// The same appender is attached to a logger and to root. resetConfiguration must bring levels,
// additivity and the threshold back to their defaults and detach appenders from every logger.
void TestLogger::reset()
{
    const AppenderSharedPtr appender = listAppender(QStringLiteral("reset"));
    Logger* logger = LogManager::logger(QStringLiteral("reset.me"));
    logger->setLevel(Level::ERROR_INT);
    logger->setAdditivity(false);
    logger->addAppender(appender);
    LogManager::rootLogger()->setLevel(Level::FATAL_INT);
    LogManager::rootLogger()->addAppender(appender);
    LogManager::loggerRepository()->setThreshold(Level::WARN_INT);

    LogManager::resetConfiguration();
    QCOMPARE(logger->level(), Level());
    QVERIFY(logger->additivity());
    QVERIFY(logger->appenders().isEmpty());
    QCOMPARE(LogManager::rootLogger()->level(), Level(Level::DEBUG_INT));
    QVERIFY(LogManager::rootLogger()->appenders().isEmpty());
    QCOMPARE(LogManager::threshold(), Level(Level::ALL_INT));
    // The removed appenders are closed.
    QVERIFY(qobject_cast<AppenderSkeleton*>(appender.data())->isClosed());
}

// The level is exposed as a Qt property, so setProperty with a Level wrapped in QVariant returns
// true and sets it. The name can be read as a property too.
void TestLogger::loggerLevelAsProperty()
{
    Logger* logger = LogManager::logger(QStringLiteral("property"));
    QVERIFY(logger->setProperty("level", QVariant::fromValue(Level(Level::WARN_INT))));
    QCOMPARE(logger->level(), Level(Level::WARN_INT));
    QCOMPARE(logger->property("name").toString(), QStringLiteral("property"));
}

// Makes a main() with no GUI application object. The moc include provides the meta-object code for
// the Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
