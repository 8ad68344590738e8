// Copyright (c) ZORV framework developers. All rights reserved.
//
// Must not compile: an integer (0, NULL) would convert to bool and run
// exec(bool), the prepared statement again.
#include "nsqlquery.h"

#include <cstddef>

bool runInteger(NSqlQuery& q)
{
#if defined(ZORVDB_ZERO)
    return q.exec(0);
#elif defined(ZORVDB_NULL)
    return q.exec(NULL, false);
#else
    const long count = 1;
    return q.exec(count);
#endif
}
