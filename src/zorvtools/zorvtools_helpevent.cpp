// Copyright (c) ZORV framework developers. All rights reserved.

#include "zorvtools_helpevent.h"

#include <QCoreApplication>

#include <cstring>

QEvent::Type ZORVHelpEvent::sHelpEventId = static_cast<QEvent::Type>(-1);

ZORVHelpEvent::ZORVHelpEvent(const QString& helpContext)
    : QEvent(helpEventId())
    , mHelpContext(helpContext)
{ }

ZORVHelpEvent::~ZORVHelpEvent() = default;

QString ZORVHelpEvent::helpContext() const
{
    return mHelpContext;
}

ZORVHelpEvent* ZORVHelpEvent::clone() const
{
    return new ZORVHelpEvent(*this);
}

void ZORVHelpEvent::sendHelpEvent(const QString& helpContext)
{
    ZORVHelpEvent event(helpContext);
    QCoreApplication* app = QCoreApplication::instance();
    if (app)
        QCoreApplication::sendEvent(app, &event);
}

QEvent::Type ZORVHelpEvent::helpEventId()
{
    // "Not yet registered" is all bits set, which lies outside the range of
    // QEvent::Type; read the bits as an int instead of loading the enum.
    int raw = 0;
    static_assert(sizeof(raw) == sizeof(sHelpEventId), "QEvent::Type is int-sized");
    std::memcpy(&raw, &sHelpEventId, sizeof(raw));
    if (raw < 0) {
        raw = QEvent::registerEventType(-1);
        std::memcpy(&sHelpEventId, &raw, sizeof(raw));
    }
    return static_cast<QEvent::Type>(raw);
}
