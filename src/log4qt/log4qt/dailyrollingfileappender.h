// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/fileappender.h"
#include "log4qt/log4qt.h"

namespace Log4Qt {

/// A file appender that rolls over by time: when an event falls into a new
/// period of datePattern (a Qt date format such as "'.'yyyy-MM-dd"; the
/// smallest field decides: minute, hour, half day, day, week, month), the
/// current file is renamed to its name followed by the formatted start of the
/// period it covered, and a new file is started. keepDays > 0 removes, at
/// each roll-over, the appender's own backups last modified more than that many
/// days ago: regular files (a link to one is judged by what it points to and
/// removed itself) named as the file followed by a suffix that datePattern
/// reads back as a date; no other file. An output that is no regular file (a
/// FIFO, a device) is never renamed; something else than a regular file at
/// the name at a new period is reported, and the output stays.
class LOG4QT_EXPORT DailyRollingFileAppender : public FileAppender
{
    Q_OBJECT
    Q_PROPERTY(QString datePattern READ datePattern WRITE setDatePattern)
    Q_PROPERTY(int keepDays READ keepDays WRITE setKeepDays)

public:
    enum DatePattern {
        MINUTELY_ROLLOVER = 0,
        HOURLY_ROLLOVER,
        HALFDAILY_ROLLOVER,
        DAILY_ROLLOVER,
        WEEKLY_ROLLOVER,
        MONTHLY_ROLLOVER
    };
    Q_ENUM(DatePattern)

    explicit DailyRollingFileAppender(QObject* parent = nullptr);
    DailyRollingFileAppender(
        const LayoutSharedPtr& layout, const QString& fileName, const QString& datePattern, QObject* parent = nullptr);
    ~DailyRollingFileAppender() override;

    QString datePattern() const;
    void setDatePattern(DatePattern datePattern);
    void setDatePattern(const QString& datePattern);
    int keepDays() const;
    void setKeepDays(int days);

    void activateOptions() override;

protected:
    void aboutToWrite(qint64 timeStamp, qint64 bytes) override;
    bool openFile() override;

private:
    Q_DISABLE_COPY(DailyRollingFileAppender)
    void computeRollOverTime(qint64 now);
    void rollOver(qint64 now);

    QString mDatePattern;
    int mKeepDays;
    int mFrequency;
    qint64 mPeriodStart;
    qint64 mNextRollOver;
};

} // namespace Log4Qt
