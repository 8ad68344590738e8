// Copyright (c) ZORV framework developers. All rights reserved.
//
// For the programs that tests run as child processes: an event filter that
// notes whether an event of one type reached the objects it is installed on.
#pragma once

#include <QEvent>
#include <QObject>

class EventSeen : public QObject
{
public:
    explicit EventSeen(QEvent::Type type)
        : m_type(type)
    { }

    bool seen = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == m_type)
            seen = true;
        return false;
    }

private:
    const QEvent::Type m_type;
};
