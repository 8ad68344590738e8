// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

#include "log4qt/appender.h"
#include "log4qt/layout.h"
#include "log4qt/level.h"
#include "log4qt/log4qt.h"

#include <QList>
#include <QRecursiveMutex>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

namespace Log4Qt {

namespace Internal {
class ForkHook;
}

/// The common base of the appenders: name, layout, threshold, the active and
/// closed states, and an error text.
///
/// doAppend() takes no lock of its own: it checks the entry conditions and the
/// threshold and calls append(), which must therefore be safe to call from
/// many threads at once (WriterAppender serialises its writes itself).
/// mObjectGuard guards the options against concurrent setters. In a child
/// made by fork() the guards are new: a thread that held one at the fork does
/// not exist there.
class LOG4QT_EXPORT AppenderSkeleton : public Appender
{
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive)
    Q_PROPERTY(bool isClosed READ isClosed)
    Q_PROPERTY(Log4Qt::Level threshold READ threshold WRITE setThreshold)

public:
    explicit AppenderSkeleton(QObject* parent = nullptr);
    ~AppenderSkeleton() override;

protected:
    explicit AppenderSkeleton(bool isActive, QObject* parent = nullptr);
    explicit AppenderSkeleton(bool isActive, const LayoutSharedPtr& layout, QObject* parent = nullptr);

public:
    /// Applies the options once they are all set; an appender is active only
    /// after it. On failure the appender stays inactive and errorString()
    /// says why.
    virtual void activateOptions();
    void close() override;
    void doAppend(const LoggingEvent& event) override;

    bool isActive() const { return mIsActive.load(std::memory_order_acquire); }
    bool isClosed() const { return mIsClosed.load(std::memory_order_acquire); }
    LayoutSharedPtr layout() const override;
    QString name() const override;
    /// Events below the threshold are not written; NULL (default) lets all through.
    Level threshold() const { return Level(static_cast<Level::Value>(mThreshold.load(std::memory_order_relaxed))); }
    void setLayout(const LayoutSharedPtr& layout) override;
    void setName(const QString& name) override;
    void setThreshold(Level level);
    bool isAsSevereAsThreshold(Level level) const
    {
        return level.toInt() >= mThreshold.load(std::memory_order_relaxed);
    }

    /// The last problem of this appender (an option that did not convert, a
    /// file that could not be opened, a failed write); empty when none.
    QString errorString() const;

protected:
    virtual void append(const LoggingEvent& event) = 0;
    /// True when the appender may write: active, not closed, with a layout
    /// when it requires one. Reports a failed condition once on standard error.
    virtual bool checkEntryConditions() const;

    void setActive(bool active) { mIsActive.store(active, std::memory_order_release); }
    void setClosed(bool closed) { mIsClosed.store(closed, std::memory_order_release); }
    /// Returns the mark of this text, for clearErrorStringSetAt().
    quint64 setErrorString(const QString& error);
    void clearErrorString();
    /// Clears the text set with mark @p mark, unless another was set since.
    void clearErrorStringSetAt(quint64 mark);
    /// Writes "log4qt: <appender name>: @p message" on standard error.
    void reportError(const QString& message) const;
    /// The layout for formatting in any thread without taking a reference: a
    /// replaced layout is kept alive until the appender is destroyed.
    Layout* currentLayout() const { return mLayoutRaw.load(std::memory_order_acquire); }

    mutable QRecursiveMutex mObjectGuard;

private:
    Q_DISABLE_COPY(AppenderSkeleton)
    friend class Factory; // clears the error text around setting an option
    static void renewInChild(void* appender);

    std::atomic<bool> mIsActive;
    std::atomic<bool> mIsClosed;
    std::atomic<int> mThreshold;
    mutable std::atomic<bool> mEntryErrorReported;
    std::atomic<Layout*> mLayoutRaw;
    LayoutSharedPtr mLayout;
    QList<LayoutSharedPtr> mRetiredLayouts;
    // A leaf lock: taken last, never held while taking another, so errors can
    // be recorded from inside the write path. Recursive only so that a forked
    // child knows the holder (see the fork handlers).
    mutable QRecursiveMutex mErrorGuard;
    QString mName;
    QString mErrorString;
    quint64 mErrorMark = 0; // counts the changes of mErrorString
    std::atomic<bool> mNameChanging { false }; // while mName is assigned
    const std::unique_ptr<Internal::ForkHook> mForkHook; // last: renews the guards
};

} // namespace Log4Qt
