// Copyright (c) ZORV framework developers. All rights reserved.
//
// The help request that user-interface code sends to the application object.
#pragma once

#include "zorvtools_export.h"

#include <QEvent>
#include <QString>

/// A help context (the identifier of a help page) carried in an event of its
/// own type. Receivers (an event filter on, or the event handling of, the
/// application object) compare QEvent::type() with helpEventId() and read
/// helpContext(). The event lives only during delivery: copy the context if it
/// is needed later. Send help events from the user-interface thread only; the
/// first use registers the type without a lock.
class ZORVTOOLS_EXPORT ZORVHelpEvent : public QEvent
{
public:
    ~ZORVHelpEvent() override;

    QString helpContext() const;
    /// A help event with the same type and help context (QEvent's own clone
    /// would drop the context while keeping the help event type).
    ZORVHelpEvent* clone() const override;

    /// Delivers a help event synchronously, in the calling thread, to the
    /// application object; returns once it has been handled. Without an
    /// application object nothing is delivered.
    static void sendHelpEvent(const QString& helpContext);
    /// The event type of help events: a user event type registered on first
    /// use and fixed for the rest of the process.
    static QEvent::Type helpEventId();

protected:
    explicit ZORVHelpEvent(const QString& helpContext);
    // Like Qt's own events: no copies outside the class and its subclasses.
    ZORVHelpEvent(const ZORVHelpEvent&) = default;
    ZORVHelpEvent& operator=(const ZORVHelpEvent&) = default;

    QString mHelpContext;
    /// The registered type; all bits set until the first registration.
    static QEvent::Type sHelpEventId;
};
