// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/log4qt.h"
#include "log4qt/log4qtsharedptr.h"

#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <string>

namespace Log4Qt {

class LoggingEvent;

namespace Internal {
class ForkHook;
}

/// Turns an event into text. The layouts of this library format from many
/// threads at once without a lock; a layout class of a program that only
/// overrides format() is called under a lock of its own. The header and the
/// footer are read without a lock. In a child made by fork() that lock is
/// new: another thread that was inside format() at the fork does not exist
/// there, and the child formats with the layout as it finds it.
class LOG4QT_EXPORT Layout : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString footer READ footer WRITE setFooter)
    Q_PROPERTY(QString header READ header WRITE setHeader)

public:
    explicit Layout(QObject* parent = nullptr);
    ~Layout() override;

    virtual QString contentType() const;
    /// Text written when a file is closed / opened (nothing by default).
    QString footer() const;
    QString header() const;
    void setFooter(const QString& footer);
    void setHeader(const QString& header);
    QString name() const { return objectName(); }
    void setName(const QString& name) { setObjectName(name); }

    virtual void activateOptions();
    virtual QString format(const LoggingEvent& event) = 0;

    /// Appends the event's text as UTF-8 to @p out. The appenders use this;
    /// the default converts format() and serialises calls with a mutex.
    virtual void formatUtf8(const LoggingEvent& event, std::string& out);

    static QString endOfLine();

private:
    Q_DISABLE_COPY(Layout)
    static void renewInChild(void* layout);

    // Replaced whole, freed once no thread can be reading them.
    std::atomic<const QString*> mFooter { nullptr };
    std::atomic<const QString*> mHeader { nullptr };
    QRecursiveMutex mFormatGuard; // around a program's format()
    const std::unique_ptr<Internal::ForkHook> mForkHook; // last: renews mFormatGuard
};

using LayoutSharedPtr = Log4QtSharedPtr<Layout>;

} // namespace Log4Qt

Q_DECLARE_METATYPE(Log4Qt::LayoutSharedPtr)
