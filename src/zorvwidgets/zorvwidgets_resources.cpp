// Copyright (c) ZORV framework developers. All rights reserved.
#include "zorvwidgets_resources_p.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void initResources()
{
    Q_INIT_RESOURCE(zorvwidgets);
}

void ZORV::initWidgetsResources()
{
    static const bool s_done = (initResources(), true);
    Q_UNUSED(s_done);
}
