/*
 * Gives the path separator for Windows rules or for other systems.
 */
#include "paths/SeparatoreLocale.h"

QString SeparatoreLocale(bool regoleWindows) {
    return regoleWindows ? QStringLiteral("\\") : QStringLiteral("/");
}
