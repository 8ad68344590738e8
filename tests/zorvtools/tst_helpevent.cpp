// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvtools_helpevent.h"

#include <QCoreApplication>
#include <QTest>

#include <cstring>
#include <memory>

namespace {

// Reads the stored type, which is protected, without registering one.
class StoredType : public ZORVHelpEvent
{
public:
    static int raw()
    {
        int value = 0;
        std::memcpy(&value, &sHelpEventId, sizeof(value));
        return value;
    }
};

struct Seen
{
    int type;
    QString context;
    bool isHelpEvent;
    int cloneType;
    QString cloneContext;
    bool cloneIsHelpEvent;
};

class Recorder : public QObject
{
public:
    QList<Seen> seen;
    bool consume = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == QCoreApplication::instance() && event->type() == ZORVHelpEvent::helpEventId()) {
            const auto* help = dynamic_cast<ZORVHelpEvent*>(event);
            // A receiver that keeps the event for later clones it.
            const std::unique_ptr<QEvent> copy(event->clone());
            const auto* helpCopy = dynamic_cast<ZORVHelpEvent*>(copy.get());
            seen.append({ int(event->type()), help ? help->helpContext() : QString(), help != nullptr,
                int(copy->type()), helpCopy ? helpCopy->helpContext() : QString(), helpCopy != nullptr });
            return consume;
        }
        return false;
    }
};

} // namespace

class tst_HelpEvent : public QObject
{
    Q_OBJECT

private slots:
    // Must run first: no help event type exists before it.
    void typeRegisteredOnFirstUse();
    void deliveredSynchronously_data();
    void deliveredSynchronously();
};

void tst_HelpEvent::typeRegisteredOnFirstUse()
{
    QCOMPARE(StoredType::raw(), -1);
    const QEvent::Type type = ZORVHelpEvent::helpEventId();
    QVERIFY(int(type) >= int(QEvent::User));
    QVERIFY(int(type) <= int(QEvent::MaxUser));
    QCOMPARE(StoredType::raw(), int(type));
    QCOMPARE(ZORVHelpEvent::helpEventId(), type);
    // The type is reserved: Qt hands the next caller another one.
    QVERIFY(QEvent::registerEventType() != int(type));
}

void tst_HelpEvent::deliveredSynchronously_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<bool>("consume");

    QTest::newRow("context, filter passes it on") << "dialogs/settings.html" << false;
    QTest::newRow("context, filter consumes it") << "main" << true;
    QTest::newRow("empty context") << "" << false;
    QTest::newRow("non-ASCII context") << QStringLiteral("Hilfe/\u00DCbersicht") << false;
}

void tst_HelpEvent::deliveredSynchronously()
{
    QFETCH(QString, context);
    QFETCH(bool, consume);

    Recorder recorder;
    recorder.consume = consume;
    QCoreApplication::instance()->installEventFilter(&recorder);
    ZORVHelpEvent::sendHelpEvent(context);
    QCoreApplication::instance()->removeEventFilter(&recorder);

    // Seen already, with no event loop run in between.
    QCOMPARE(recorder.seen.size(), 1);
    QCOMPARE(recorder.seen.at(0).type, int(ZORVHelpEvent::helpEventId()));
    QVERIFY(recorder.seen.at(0).isHelpEvent);
    QCOMPARE(recorder.seen.at(0).context, context);
    QCOMPARE(recorder.seen.at(0).context.isEmpty(), context.isEmpty());
    QCOMPARE(recorder.seen.at(0).cloneType, int(ZORVHelpEvent::helpEventId()));
    QVERIFY(recorder.seen.at(0).cloneIsHelpEvent);
    QCOMPARE(recorder.seen.at(0).cloneContext, context);
}

QTEST_GUILESS_MAIN(tst_HelpEvent)
#include "tst_helpevent.moc"
