// Copyright (c) ZORV framework developers. All rights reserved.
//
// Built with QT_NO_CAST_FROM_ASCII or QT_RESTRICTED_CAST_FROM_ASCII: the query
// header compiles there, and so does every statement form that such a
// consumer may write.
#include "nsqlquery.h"

bool runStatementForms(NSqlQuery& q)
{
    return q.exec() && q.exec(true) && q.exec(false) && q.exec(QStringLiteral("SELECT 1"))
        && q.exec(QStringLiteral("SELECT 1"), false) && q.exec(QLatin1String("SELECT 1")) && q.exec(u"SELECT 1")
        && q.exec(u"SELECT 1", false) && q.execAndFetch()
        && q.execAndFetch(QStringLiteral("SELECT 1"))
#if defined(QT_RESTRICTED_CAST_FROM_ASCII)
        // QString takes literals here, so exec does too.
        && q.exec("SELECT 1") && q.exec("SELECT 1", false)
#endif
        ;
}
