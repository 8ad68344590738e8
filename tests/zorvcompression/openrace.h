// Copyright (c) ZORV framework developers. All rights reserved.
//
// Another process putting something else at a file's name between the tar
// layer's look at that file and its open, made to happen every time: the
// layer looks up the owner's name (getpwuid_r) in between, and openrace.cpp
// gives the test program a getpwuid_r of its own, found before the C
// library's, that renames a prepared file over the file at the first lookup
// once armed.
#pragma once

#include <QString>

#include <optional>

namespace ArchiveTest {

/// Renames @p from over @p to at the next owner lookup of this process.
class RenameAtNextOwnerLookup
{
public:
    /// Arms the rename; @p from must exist by then.
    RenameAtNextOwnerLookup(const QString& from, const QString& to);
    RenameAtNextOwnerLookup(const RenameAtNextOwnerLookup&) = delete;
    RenameAtNextOwnerLookup& operator=(const RenameAtNextOwnerLookup&) = delete;
    /// Disarms the rename if it has not happened.
    ~RenameAtNextOwnerLookup();

    /// @p from stands at the name @p to now.
    bool swapped() const;
};

/// A FIFO renamed over a file at the next owner lookup.
class FifoAtNextOwnerLookup
{
public:
    /// Creates the FIFO @p fifo and arms the swap onto @p path.
    FifoAtNextOwnerLookup(const QString& fifo, const QString& path);
    FifoAtNextOwnerLookup(const FifoAtNextOwnerLookup&) = delete;
    FifoAtNextOwnerLookup& operator=(const FifoAtNextOwnerLookup&) = delete;

    bool created() const { return m_bCreated; }
    /// The FIFO stands at the file's name now.
    bool swapped() const;
    /// Opens and closes the FIFO's write end: an open that waits for a writer
    /// returns, so that a test fails instead of hanging.
    void releaseReader() const;

private:
    const QString m_path;
    bool m_bCreated = false;
    std::optional<RenameAtNextOwnerLookup> m_rename;
};

} // namespace ArchiveTest
