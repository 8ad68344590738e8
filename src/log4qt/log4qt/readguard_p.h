// Copyright (c) ZORV framework developers. All rights reserved.
//
// Internal: lock-free reading of data that writers replace rarely (the
// appender lists of the loggers), by epochs. A reader announces the epoch it
// started in, in a slot of its own thread (no shared writes, so threads that
// log at once do not contend); a writer publishes a new copy, retires the old
// one with the current epoch and frees retired copies older than every
// announced epoch. Not installed.
#pragma once

#include <atomic>
#include <functional>

namespace Log4Qt::Internal {

/// Marks the calling thread as reading for its lifetime; nests.
class ReadGuard
{
public:
    ReadGuard();
    ~ReadGuard();
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;

private:
    struct Slot* mSlot;
};

/// Hands a replaced copy over; @p release runs once no reader can use it.
void retire(std::function<void()> release);

/// Waits until every reader that may have read data replaced before the call
/// is done with it (readers of the calling thread itself excepted). Readers
/// are short, so this waits microseconds unless a reader blocks on output.
void synchronize();

} // namespace Log4Qt::Internal
