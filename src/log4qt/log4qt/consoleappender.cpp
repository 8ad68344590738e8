// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/consoleappender.h"

#include "log4qt/helpers/optionconverter.h"

#include <unistd.h>

namespace Log4Qt {

ConsoleAppender::ConsoleAppender(QObject* parent)
    : WriterAppender(parent)
    , mTarget(STDOUT_TARGET)
{ }

ConsoleAppender::ConsoleAppender(const LayoutSharedPtr& layout, QObject* parent)
    : WriterAppender(layout, parent)
    , mTarget(STDOUT_TARGET)
{ }

ConsoleAppender::ConsoleAppender(const LayoutSharedPtr& layout, const QString& target, QObject* parent)
    : WriterAppender(layout, parent)
    , mTarget(STDOUT_TARGET)
{
    // mTarget was first set to STDOUT_TARGET, so an unknown name leaves standard output as the
    // target.
    setTarget(target);
}

ConsoleAppender::ConsoleAppender(const LayoutSharedPtr& layout, Target target, QObject* parent)
    : WriterAppender(layout, parent)
    , mTarget(target)
{ }

ConsoleAppender::~ConsoleAppender()
{
    // Inside the destructor this call resolves to ConsoleAppender::close, not to an override of a
    // derived class.
    close();
}

QString ConsoleAppender::target() const
{
    QMutexLocker locker(&mObjectGuard);
    // Any value other than STDOUT_TARGET reads back as "STDERR_TARGET".
    return mTarget == STDOUT_TARGET ? QStringLiteral("STDOUT_TARGET") : QStringLiteral("STDERR_TARGET");
}

void ConsoleAppender::setTarget(const QString& target)
{
    bool ok = false;
    const int value = OptionConverter::toTarget(target, &ok);
    if (!ok) {
        // Only recorded in errorString(), not reported on standard error; the target stays as it
        // was.
        setErrorString(QStringLiteral("invalid target '%1' (expected System.out or System.err)").arg(target));
        return;
    }
    setTarget(Target(value));
}

void ConsoleAppender::setTarget(Target target)
{
    QMutexLocker locker(&mObjectGuard);
    mTarget = target;
}

void ConsoleAppender::activateOptions()
{
    // Held across the base activation and the open, so a concurrent setTarget() cannot change
    // mTarget in between.
    QMutexLocker locker(&mObjectGuard);
    WriterAppender::activateOptions();
    // A failed base activation leaves the appender inactive with errorString() set, and no
    // descriptor is opened.
    if (!isActive())
        return;
    openWriter(mTarget == STDOUT_TARGET ? STDOUT_FILENO : STDERR_FILENO, false, 0, true);
}

void ConsoleAppender::close()
{
    WriterAppender::close();
}

} // namespace Log4Qt
