// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/simplelayout.h"

#include "log4qt/loggingevent.h"
#include "utf8_p.h"

namespace Log4Qt {

SimpleLayout::SimpleLayout(QObject* parent)
    : Layout(parent)
{ }

SimpleLayout::~SimpleLayout() = default;

// Builds the line once in UTF-8 through formatUtf8 and converts it back, so the QString and the
// UTF-8 output always hold the same text.
QString SimpleLayout::format(const LoggingEvent& event)
{
    std::string text;
    formatUtf8(event, text);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void SimpleLayout::formatUtf8(const LoggingEvent& event, std::string& out)
{
    const Level level = event.level();
    // A level with no name is written as its number: a level whose toInt() is 25000 gives "25000 -
    // message".
    if (const char* name = level.name())
        out.append(name);
    else
        Internal::appendDecimal(out, level.toInt());
    out.append(" - ");
    Internal::appendUtf8(out, event.message());
    out.push_back('\n');
}

} // namespace Log4Qt
