// Copyright (c) ZORV framework developers. All rights reserved.
//
// What the transactions tell the rest of the database library; internal, not
// installed.
#pragma once

class QSqlDriver;

namespace ZORVDB {

/// Whether a DBTransaction of this thread began a transaction on the
/// connection of @p driver that no DBTransaction has committed or rolled back
/// since. A transaction ended by a statement of the caller's stays counted.
bool transactionOpen(const QSqlDriver* driver);

} // namespace ZORVDB
