// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/appenderskeleton.h"
#include "log4qt/log4qt.h"

namespace Log4Qt {

/// Discards every event ("org.apache.log4j.varia.NullAppender").
class LOG4QT_EXPORT NullAppender : public AppenderSkeleton
{
    Q_OBJECT

public:
    explicit NullAppender(QObject* parent = nullptr);
    ~NullAppender() override;

    bool requiresLayout() const override { return false; }

protected:
    void append(const LoggingEvent& event) override;

private:
    Q_DISABLE_COPY(NullAppender)
};

} // namespace Log4Qt
