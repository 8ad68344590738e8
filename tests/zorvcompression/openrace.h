// Copyright (c) ZORV framework developers. All rights reserved.
//
// Another process putting a FIFO at a file's name between the tar layer's type
// check of that file and its open, made to happen every time: the layer looks
// up the owner's name (getpwuid_r) in between, and openrace.cpp gives the test
// program a getpwuid_r of its own, found before the C library's, that renames a
// FIFO over the file at the first lookup once armed.
#pragma once

#include <QString>

namespace ArchiveTest {

class FifoAtNextOwnerLookup
{
public:
    /// Creates the FIFO @p fifo and arms the swap onto @p path.
    FifoAtNextOwnerLookup(const QString& fifo, const QString& path);
    FifoAtNextOwnerLookup(const FifoAtNextOwnerLookup&) = delete;
    FifoAtNextOwnerLookup& operator=(const FifoAtNextOwnerLookup&) = delete;
    /// Disarms the swap if it has not happened.
    ~FifoAtNextOwnerLookup();

    bool created() const { return m_bCreated; }
    /// The FIFO stands at the file's name now.
    bool swapped() const;
    /// Opens and closes the FIFO's write end: an open that waits for a writer
    /// returns, so that a test fails instead of hanging.
    void releaseReader() const;

private:
    const QString m_path;
    bool m_bCreated = false;
};

} // namespace ArchiveTest
