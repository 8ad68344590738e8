// Copyright (c) ZORV framework developers. All rights reserved.
//
// Must not compile: a pointer that is no statement text would convert to
// bool and run exec(bool), the prepared statement again.
#include "nsqlquery.h"

namespace {
struct Row
{
    int id = 0;
};
} // namespace

bool runNonText(NSqlQuery& q)
{
#if defined(ZORVDB_UNSIGNED_CHAR_POINTER)
    static const unsigned char bytes[] = "DELETE FROM t";
    const unsigned char* text = bytes;
    return q.exec(text);
#elif defined(ZORVDB_VOID_POINTER)
    const void* text = "DELETE FROM t";
    return q.exec(text, false);
#elif defined(ZORVDB_QSTRING_POINTER)
    const QString text = QStringLiteral("DELETE FROM t");
    return q.exec(&text);
#else
    return q.exec(&Row::id);
#endif
}
