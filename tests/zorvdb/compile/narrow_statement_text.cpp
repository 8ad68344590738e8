// Copyright (c) ZORV framework developers. All rights reserved.
//
// Must not compile: with QT_NO_CAST_FROM_ASCII a narrow statement text has no
// conversion to QString, and it must not fall through to exec(bool), which
// would run the prepared statement again.
#include "nsqlquery.h"

bool runNarrowText(NSqlQuery& q)
{
#if defined(ZORVDB_NARROW_POINTER)
    const char* text = "DELETE FROM t";
    return q.exec(text);
#else
    return q.exec("DELETE FROM t");
#endif
}
