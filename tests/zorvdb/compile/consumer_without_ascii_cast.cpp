// Copyright (c) ZORV framework developers. All rights reserved.
//
// Built with QT_NO_CAST_FROM_ASCII or QT_RESTRICTED_CAST_FROM_ASCII, as C++17
// and C++20: the query header compiles there, and so does every statement form
// that such a consumer may write.
#include "nsqlquery.h"

bool runStatementForms(NSqlQuery& q, bool bEmitMessageOnError)
{
    return q.exec() && q.exec(true) && q.exec(false) && q.exec(bEmitMessageOnError)
        && q.exec(QStringLiteral("SELECT 1")) && q.exec(QStringLiteral("SELECT 1"), false)
        && q.exec(QLatin1String("SELECT 1")) && q.exec(u"SELECT 1") && q.exec(u"SELECT 1", false) && q.execAndFetch()
        && q.execAndFetch(QStringLiteral("SELECT 1"))
        // The empty statement, whatever the casts.
        && !q.exec(nullptr)
        && !q.exec(nullptr, false)
#if defined(QT_RESTRICTED_CAST_FROM_ASCII)
        // QString takes literals here, so exec does too.
        && q.exec("SELECT 1")
        && q.exec("SELECT 1", false)
#endif
#if defined(__cpp_char8_t)
        // UTF-8 by its type: QString takes it whatever the casts.
        && q.exec(u8"SELECT 1") && q.exec(static_cast<const char8_t*>(u8"SELECT 1"), false)
#endif
        ;
}
