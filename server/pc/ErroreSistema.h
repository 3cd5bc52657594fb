#pragma once

#include <QString>

// The system's reason for a failed file operation, in Italian: errno on POSIX systems,
// GetLastError on Windows. Unknown codes keep the system's own words after the number.
QString TestoErroreSistema(int codice);
