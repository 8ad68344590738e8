// Copyright (c) ZORV framework developers. All rights reserved.
#pragma once

namespace ZORV {
/// Registers the library's icons. A static library's resources are only
/// linked in when something refers to them, so every class that uses an icon
/// calls this first; repeated calls are harmless.
void initWidgetsResources();
} // namespace ZORV
