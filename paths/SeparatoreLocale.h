#pragma once

#include "paths/Piattaforma.h"

#include <QString>

// The PC's own path separator: "\" on Windows, "/" elsewhere.
QString SeparatoreLocale(bool regoleWindows = SuWindows);
