#pragma once

#include <QString>

// The PC's own path separator: "\" on Windows, "/" elsewhere.
QString SeparatoreLocale();
