// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/layout.h"
#include "log4qt/log4qt.h"

#include <memory>

namespace Log4Qt {

class PatternLayout;

/// Time, thread, category and context: "%d{RELATIVE} [%t] %-5p %c - %m%n".
/// Options: dateFormat (NONE, ISO8601, ABSOLUTE, DATE, RELATIVE or a Qt date
/// format), threadPrinting, categoryPrefixing, contextPrinting (all true by
/// default).
class LOG4QT_EXPORT TTCCLayout : public Layout
{
    Q_OBJECT
    Q_PROPERTY(bool categoryPrefixing READ categoryPrefixing WRITE setCategoryPrefixing)
    Q_PROPERTY(bool contextPrinting READ contextPrinting WRITE setContextPrinting)
    Q_PROPERTY(QString dateFormat READ dateFormat WRITE setDateFormat)
    Q_PROPERTY(bool threadPrinting READ threadPrinting WRITE setThreadPrinting)

public:
    enum DateFormat { NONE, ISO8601, ABSOLUTE, DATE, RELATIVE };
    Q_ENUM(DateFormat)

    explicit TTCCLayout(QObject* parent = nullptr);
    TTCCLayout(const QString& dateFormat, QObject* parent = nullptr);
    TTCCLayout(DateFormat dateFormat, QObject* parent = nullptr);
    ~TTCCLayout() override;

    bool categoryPrefixing() const { return mCategoryPrefixing; }
    bool contextPrinting() const { return mContextPrinting; }
    QString dateFormat() const { return mDateFormat; }
    bool threadPrinting() const { return mThreadPrinting; }
    void setCategoryPrefixing(bool categoryPrefixing);
    void setContextPrinting(bool contextPrinting);
    void setDateFormat(const QString& dateFormat);
    void setDateFormat(DateFormat dateFormat);
    void setThreadPrinting(bool threadPrinting);

    void activateOptions() override;
    QString format(const LoggingEvent& event) override;
    void formatUtf8(const LoggingEvent& event, std::string& out) override;

private:
    Q_DISABLE_COPY(TTCCLayout)
    void updatePatternFormatter();

    bool mCategoryPrefixing;
    bool mContextPrinting;
    QString mDateFormat;
    bool mThreadPrinting;
    std::unique_ptr<PatternLayout> mPatternLayout;
};

} // namespace Log4Qt
