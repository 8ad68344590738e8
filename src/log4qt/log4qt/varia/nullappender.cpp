// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/varia/nullappender.h"

namespace Log4Qt {

NullAppender::NullAppender(QObject* parent)
    : AppenderSkeleton(false, parent)
{ }

NullAppender::~NullAppender() = default;

void NullAppender::append(const LoggingEvent& event)
{
    Q_UNUSED(event)
}

} // namespace Log4Qt
