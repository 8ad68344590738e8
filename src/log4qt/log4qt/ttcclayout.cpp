// Copyright (c) ZORV framework developers. All rights reserved.
#include "log4qt/ttcclayout.h"

#include "log4qt/loggingevent.h"
#include "log4qt/patternlayout.h"

#include <QMetaEnum>

namespace Log4Qt {

TTCCLayout::TTCCLayout(QObject* parent)
    : Layout(parent)
    , mCategoryPrefixing(true)
    , mContextPrinting(true)
    , mDateFormat(QStringLiteral("RELATIVE"))
    , mThreadPrinting(true)
    , mPatternLayout(std::make_unique<PatternLayout>())
{
    // The pattern is built here so that format works before any setter is called; the defaults
    // give "%d{RELATIVE} [%t] %-5p %c - %m%n".
    updatePatternFormatter();
}

TTCCLayout::TTCCLayout(const QString& dateFormat, QObject* parent)
    : TTCCLayout(parent)
{
    // The delegating constructor has already built the default pattern; setDateFormat rebuilds it
    // with the given date.
    setDateFormat(dateFormat);
}

TTCCLayout::TTCCLayout(DateFormat dateFormat, QObject* parent)
    : TTCCLayout(parent)
{
    setDateFormat(dateFormat);
}

TTCCLayout::~TTCCLayout() = default;

void TTCCLayout::setCategoryPrefixing(bool categoryPrefixing)
{
    mCategoryPrefixing = categoryPrefixing;
    updatePatternFormatter();
}

void TTCCLayout::setContextPrinting(bool contextPrinting)
{
    mContextPrinting = contextPrinting;
    updatePatternFormatter();
}

void TTCCLayout::setDateFormat(const QString& dateFormat)
{
    mDateFormat = dateFormat;
    updatePatternFormatter();
}

void TTCCLayout::setDateFormat(DateFormat dateFormat)
{
    // The enumerator's key text is stored, for example ABSOLUTE becomes "ABSOLUTE", so both
    // overloads keep a string.
    setDateFormat(QString::fromLatin1(QMetaEnum::fromType<DateFormat>().valueToKey(dateFormat)));
}

void TTCCLayout::setThreadPrinting(bool threadPrinting)
{
    mThreadPrinting = threadPrinting;
    updatePatternFormatter();
}

void TTCCLayout::activateOptions()
{
    updatePatternFormatter();
}

void TTCCLayout::updatePatternFormatter()
{
    QString pattern;
    const QString date = mDateFormat.trimmed();
    // Surrounding spaces are trimmed first; an empty text or "none" in any case drops the date
    // part, so " None " gives "[%t] %-5p %c - %m%n".
    if (!date.isEmpty() && date.compare(QLatin1String("NONE"), Qt::CaseInsensitive) != 0) {
        pattern += QLatin1String("%d{") + date + QLatin1String("} ");
    }
    if (mThreadPrinting)
        pattern += QLatin1String("[%t] ");
    pattern += QLatin1String("%-5p ");
    if (mCategoryPrefixing)
        pattern += QLatin1String("%c ");
    pattern += QLatin1String("- %m%n");
    // Each setter calls this, so the PatternLayout always matches the current options.
    mPatternLayout->setConversionPattern(pattern);
}

QString TTCCLayout::format(const LoggingEvent& event)
{
    return mPatternLayout->format(event);
}

void TTCCLayout::formatUtf8(const LoggingEvent& event, std::string& out)
{
    mPatternLayout->formatUtf8(event, out);
}

} // namespace Log4Qt
