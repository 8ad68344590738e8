// Copyright (c) ZORV framework developers. All rights reserved.
#include "sql_query_janitor.h"

#include "nsqlquery.h"

SqlQueryJanitor::SqlQueryJanitor(NSqlQuery* query)
    : m_query(query)
{
    Q_ASSERT(m_query);
    Q_ASSERT(!m_query->isActive());
}

SqlQueryJanitor::SqlQueryJanitor(const std::unique_ptr<NSqlQuery>& query)
    : SqlQueryJanitor(query.get())
{ }

SqlQueryJanitor::~SqlQueryJanitor()
{
    m_query->finish();
}
