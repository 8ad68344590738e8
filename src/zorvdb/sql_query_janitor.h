// Copyright (c) ZORV framework developers. All rights reserved.
//
// Finishes a query when the scope ends, on every way out of the scope.
#pragma once

#include "zorvdb_export.h"

#include <memory>

class NSqlQuery;

/// Calls finish() on the guarded query when destroyed, releasing its result
/// set. Make it right after the query, while the query is not active; it does
/// not own the query, which must outlive it.
class ZORVDB_EXPORT SqlQueryJanitor
{
public:
    /// @p query must not be null and not active (asserted).
    explicit SqlQueryJanitor(NSqlQuery* query);
    explicit SqlQueryJanitor(const std::unique_ptr<NSqlQuery>& query);
    ~SqlQueryJanitor();

    SqlQueryJanitor(const SqlQueryJanitor&) = delete;
    SqlQueryJanitor& operator=(const SqlQueryJanitor&) = delete;

private:
    NSqlQuery* m_query;
};
