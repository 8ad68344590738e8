// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/layout.h"
#include "log4qt/log4qt.h"

#include <QString>

#include <memory>

namespace Log4Qt {

namespace Internal {
class PatternFormatter;
}

/// Formats events by a conversion pattern (default "%m%n").
///
/// Conversion characters: c (logger name; {n} keeps the last n dotted parts;
/// "root" for the root logger), d (date; no option or {ISO8601}
/// "yyyy-MM-dd hh:mm:ss.zzz" local time, {ABSOLUTE} "HH:mm:ss.zzz", {DATE}
/// "dd MM yyyy HH:mm:ss.zzz", {RELATIVE} ms since start, else a Qt date
/// format), m message, p level, r ms since start, t thread name, F file, L
/// line, M function, l "file:line - function", n newline, %% a percent sign.
/// Modifiers between % and the character: "-" left-aligns, a number is the
/// minimum width (blank padding), ".N" the maximum width keeping the last N
/// characters. A pattern with an error (unknown character, %X, unterminated
/// {, a lone % at the end) is not used: isValid() is false, errorString()
/// says why and the layout formats "%m%n".
///
/// format() and formatUtf8() may be called from many threads at once, also
/// while the pattern is replaced.
class LOG4QT_EXPORT PatternLayout : public Layout
{
    Q_OBJECT
    Q_PROPERTY(QString conversionPattern READ conversionPattern WRITE setConversionPattern)

public:
    enum ConversionPattern { DEFAULT_CONVERSION_PATTERN, TTCC_CONVERSION_PATTERN };
    Q_ENUM(ConversionPattern)

    explicit PatternLayout(QObject* parent = nullptr);
    explicit PatternLayout(const QString& pattern, QObject* parent = nullptr);
    explicit PatternLayout(ConversionPattern conversionPattern, QObject* parent = nullptr);
    ~PatternLayout() override;

    QString conversionPattern() const;
    void setConversionPattern(const QString& pattern);
    void setConversionPattern(ConversionPattern conversionPattern);

    bool isValid() const;
    QString errorString() const;

    QString format(const LoggingEvent& event) override;
    void formatUtf8(const LoggingEvent& event, std::string& out) override;

private:
    Q_DISABLE_COPY(PatternLayout)
    std::unique_ptr<Internal::PatternFormatter> mFormatter;
};

} // namespace Log4Qt
