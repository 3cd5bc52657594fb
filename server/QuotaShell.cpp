/*
 * Wraps text in single quotes for a POSIX shell, through one template shared by QString and
 * QByteArray.
 */
#include "server/QuotaShell.h"

namespace {
template <typename Testo, typename Carattere>
Testo Quota(Testo testo, Carattere apice, const Testo& apiceProtetto) {
    // Example: it's becomes 'it'\''s'.
    testo.replace(apice, apiceProtetto);
    return apice + testo + apice;
}
} // namespace

QString QuotaPerShell(const QString& testo) {
    return Quota(testo, QLatin1Char('\''), QStringLiteral("'\\''"));
}

QByteArray QuotaPerShell(const QByteArray& testo) {
    return Quota(testo, '\'', QByteArray("'\\''"));
}
