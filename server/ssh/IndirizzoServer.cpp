/*
 * Splits a [user@]host[:port] text into its parts and sets valido only when every part parsed and
 * neither the host nor the user could reach ssh as an option or as a shell word. Each early return
 * leaves valido false, keeping whatever fields were filled by then.
 */
#include "server/ssh/IndirizzoServer.h"

// An empty name or one starting with "-" is refused at once; after that, every character is
// checked on its own.
bool NomeUtenteAmmesso(const QString& utente) {
    if (utente.isEmpty() || utente.startsWith(QLatin1Char('-'))) {
        return false;
    }
    // "^" is a pipe to the old Bourne shell.
    static const QString speciali = QStringLiteral("'\"`$\\;&|<>(){}[]*?!#~^");
    for (const QChar c : utente) {
        if (c.isSpace() || c.category() == QChar::Other_Control || speciali.contains(c)) {
            return false;
        }
    }
    return true;
}

IndirizzoServer AnalizzaIndirizzo(const QString& testo) {
    IndirizzoServer indirizzo;
    QString resto = testo;
    // The last "@" is the one that splits, so "a@b@host" gives user "a@b" and host "host". A text
    // such as "@host" stops here, still invalid.
    const qsizetype chiocciola = resto.lastIndexOf(QLatin1Char('@'));
    if (chiocciola >= 0) {
        indirizzo.utente = resto.left(chiocciola);
        resto = resto.mid(chiocciola + 1);
        if (indirizzo.utente.isEmpty()) {
            return indirizzo;
        }
    }
    QString porta;
    if (resto.startsWith(QLatin1Char('['))) {
        const qsizetype chiusa = resto.indexOf(QLatin1Char(']'));
        if (chiusa < 0) {
            return indirizzo;
        }
        indirizzo.host = resto.mid(1, chiusa - 1);
        const QString dopo = resto.mid(chiusa + 1);
        if (!dopo.isEmpty()) {
            if (!dopo.startsWith(QLatin1Char(':'))) {
                return indirizzo;
            }
            porta = dopo.mid(1);
        }
    } else if (resto.count(QLatin1Char(':')) == 1) {
        indirizzo.host = resto.section(QLatin1Char(':'), 0, 0);
        porta = resto.section(QLatin1Char(':'), 1);
    } else {
        // No colon, or a bare IPv6 address.
        indirizzo.host = resto;
    }
    // A port is checked only when one was written. A text that is not a number, or a number
    // outside 1..65535 (for example "host:0"), leaves valido false.
    if (!porta.isNull()) {
        bool ok = false;
        const int numero = porta.toInt(&ok);
        if (!ok || numero < 1 || numero > 65535) {
            return indirizzo;
        }
        indirizzo.porta = numero;
    }
    // Whatever could reach ssh as an option or a second word is no host name.
    const bool pulito = !indirizzo.host.isEmpty() && !indirizzo.host.startsWith(QLatin1Char('-')) &&
                        !indirizzo.host.contains(QLatin1Char(' ')) &&
                        (indirizzo.utente.isEmpty() || NomeUtenteAmmesso(indirizzo.utente));
    indirizzo.valido = pulito;
    return indirizzo;
}
