// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/log4qt.h"
#include "log4qt/writerappender.h"

namespace Log4Qt {

/// Writes to standard output (default) or standard error.
/// Option Target: System.out or System.err (also STDOUT_TARGET, STDERR_TARGET),
/// case-insensitive.
class LOG4QT_EXPORT ConsoleAppender : public WriterAppender
{
    Q_OBJECT
    Q_PROPERTY(QString target READ target WRITE setTarget)

public:
    enum Target { STDOUT_TARGET, STDERR_TARGET };
    Q_ENUM(Target)

    explicit ConsoleAppender(QObject* parent = nullptr);
    ConsoleAppender(const LayoutSharedPtr& layout, QObject* parent = nullptr);
    ConsoleAppender(const LayoutSharedPtr& layout, const QString& target, QObject* parent = nullptr);
    ConsoleAppender(const LayoutSharedPtr& layout, Target target, QObject* parent = nullptr);
    ~ConsoleAppender() override;

    /// "STDOUT_TARGET" or "STDERR_TARGET".
    QString target() const;
    /// An unknown name leaves the target unchanged and sets errorString().
    void setTarget(const QString& target);
    void setTarget(Target target);

    void activateOptions() override;
    void close() override;

private:
    Q_DISABLE_COPY(ConsoleAppender)
    Target mTarget;
};

} // namespace Log4Qt
