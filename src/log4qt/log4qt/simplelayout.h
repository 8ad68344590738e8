// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/layout.h"
#include "log4qt/log4qt.h"

namespace Log4Qt {

/// Formats "LEVEL - message" and a newline.
class LOG4QT_EXPORT SimpleLayout : public Layout
{
    Q_OBJECT

public:
    explicit SimpleLayout(QObject* parent = nullptr);
    ~SimpleLayout() override;

    QString format(const LoggingEvent& event) override;
    void formatUtf8(const LoggingEvent& event, std::string& out) override;

private:
    Q_DISABLE_COPY(SimpleLayout)
};

} // namespace Log4Qt
