#include "paths/SeparatoreLocale.h"

#include <QDir>

QString SeparatoreLocale() {
    return QString(QDir::separator());
}
