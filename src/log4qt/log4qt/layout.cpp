// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/layout.h"

#include "log4qt/loggingevent.h"
#include "utf8_p.h"

namespace Log4Qt {

Layout::Layout(QObject* parent)
    : QObject(parent)
{ }

Layout::~Layout() = default;

QString Layout::contentType() const
{
    return QStringLiteral("text/plain");
}

QString Layout::footer() const
{
    QMutexLocker locker(&mGuard);
    return mFooter;
}

QString Layout::header() const
{
    QMutexLocker locker(&mGuard);
    return mHeader;
}

void Layout::setFooter(const QString& footer)
{
    QMutexLocker locker(&mGuard);
    mFooter = footer;
}

void Layout::setHeader(const QString& header)
{
    QMutexLocker locker(&mGuard);
    mHeader = header;
}

void Layout::activateOptions() { }

void Layout::formatUtf8(const LoggingEvent& event, std::string& out)
{
    // A layout of a program may not expect concurrent calls.
    QMutexLocker locker(&mGuard);
    Internal::appendUtf8(out, format(event));
}

QString Layout::endOfLine()
{
    return QStringLiteral("\n");
}

} // namespace Log4Qt
