#pragma once

#include <QtGlobal>

// Whether the program runs on Windows. The rules and names that differ from one system to the
// other take it as their default; a test passes the other answer to check Windows' rules
// anywhere.
#ifdef Q_OS_WIN
inline constexpr bool SuWindows = true;
#else
inline constexpr bool SuWindows = false;
#endif
