/*
 * Joins two 64-bit draws from the system random source, each written in base 36.
 */
#include "server/NomeCasuale.h"

#include <QRandomGenerator>

QString NomeCasuale() {
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    return QString::number(a, 36) + QString::number(b, 36);
}
