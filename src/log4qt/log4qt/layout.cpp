// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/layout.h"

#include "forkhook_p.h"
#include "log4qt/loggingevent.h"
#include "readguard_p.h"
#include "utf8_p.h"

namespace Log4Qt {

namespace {
QString readText(const std::atomic<const QString*>& text)
{
    Internal::ReadGuard guard;
    const QString* current = text.load(std::memory_order_acquire);
    return current ? *current : QString();
}

void replaceText(std::atomic<const QString*>& text, const QString& replacement)
{
    const QString* old = text.exchange(replacement.isEmpty() ? nullptr : new QString(replacement));
    if (old)
        Internal::retire([old] { delete old; });
}
} // namespace

Layout::Layout(QObject* parent)
    : QObject(parent)
    , mForkHook(std::make_unique<Internal::ForkHook>(this, &Layout::renewInChild))
{ }

Layout::~Layout()
{
    delete mFooter.load();
    delete mHeader.load();
}

void Layout::renewInChild(void* layout)
{
    // What a vanished thread's format() was changing is the program's own.
    Internal::renewIfHeld(static_cast<Layout*>(layout)->mFormatGuard);
}

QString Layout::contentType() const
{
    return QStringLiteral("text/plain");
}

// Read by a roll-over with the output held: never waits for a thread that
// formats, nor for one that vanished at a fork.
QString Layout::footer() const
{
    return readText(mFooter);
}

QString Layout::header() const
{
    return readText(mHeader);
}

void Layout::setFooter(const QString& footer)
{
    replaceText(mFooter, footer);
}

void Layout::setHeader(const QString& header)
{
    replaceText(mHeader, header);
}

void Layout::activateOptions() { }

void Layout::formatUtf8(const LoggingEvent& event, std::string& out)
{
    // A layout of a program may not expect concurrent calls.
    QMutexLocker locker(&mFormatGuard);
    Internal::appendUtf8(out, format(event));
}

QString Layout::endOfLine()
{
    return QStringLiteral("\n");
}

} // namespace Log4Qt
