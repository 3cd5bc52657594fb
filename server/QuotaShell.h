#pragma once

#include <QByteArray>
#include <QString>

// One word for the POSIX shell, whatever it holds: single quotes, each ' written as '\''.
QString QuotaPerShell(const QString& testo);
QByteArray QuotaPerShell(const QByteArray& testo);
