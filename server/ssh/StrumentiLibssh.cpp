/*
 * Turns libssh's session errors into Italian reasons and server errors, reads text options into
 * owned strings, and blanks secrets before emptying them. CausaDiRete tests the English message's
 * keywords first, then libssh's error code, then the session's state, so the order of its tests
 * decides which reason wins.
 */
#include "server/ssh/StrumentiLibssh.h"

namespace ssh {

QString TestoErrore(ssh_session sessione) {
    return QString::fromUtf8(ssh_get_error(sessione));
}

QString CausaDiRete(ssh_session sessione) {
    const QString inglese = TestoErrore(sessione);
    // What the system said of the attempt to connect: its words are the only clue there.
    const QString t = inglese.toLower();
    // The keywords are matched on the lower-cased text, so a message that names its cause wins
    // over the generic interrupted-connection texts further down.
    if (t.contains(QLatin1String("refused"))) {
        return QStringLiteral("connessione rifiutata (nessun server SSH su quella porta)");
    }
    if (t.contains(QLatin1String("timeout")) || t.contains(QLatin1String("timed out"))) {
        return QStringLiteral("il server non risponde");
    }
    if (t.contains(QLatin1String("resolve")) || t.contains(QLatin1String("name or service"))) {
        return QStringLiteral("nome del server sconosciuto");
    }
    if (t.contains(QLatin1String("unreachable"))) {
        return QStringLiteral("rete o server irraggiungibile");
    }
    // Reached only when no keyword matched; libssh's English stays as the detail.
    if (ssh_get_error_code(sessione) == SSH_REQUEST_DENIED) {
        return QStringLiteral("il server ha rifiutato l'operazione (libssh: «%1»)").arg(inglese);
    }
    // A socket that closed: libssh's words then carry whatever errno was left from before.
    if ((ssh_get_status(sessione) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0 ||
        ssh_is_connected(sessione) == 0) {
        return QStringLiteral("la connessione con il server si è interrotta");
    }
    // An empty libssh message adds no parenthesis: the reason is the bare sentence.
    if (inglese.isEmpty()) {
        return QStringLiteral("la connessione con il server si è interrotta");
    }
    return QStringLiteral("la connessione con il server si è interrotta (libssh: «%1»)")
        .arg(inglese);
}

// Host and cause become one sentence, e.g. host "h" and cause "il server non risponde" give
// "Collegamento con il server h interrotto: il server non risponde".
ErroreServer ConnessionePersa(const QString& host, const QString& causa) {
    return ErroreServer(
        QStringLiteral("Collegamento con il server %1 interrotto: %2").arg(host, causa),
        ErroreServer::Tipo::Connessione);
}

ErroreServer ConnessionePersaInRete(const QString& host, ssh_session sessione) {
    return ConnessionePersa(host, CausaDiRete(sessione));
}

Testo LeggiOpzione(ssh_session sessione, ssh_options_e opzione) {
    char* valore = nullptr;
    // On any result but SSH_OK valore stays null, so the returned owner is empty and the caller
    // tests for null instead of a code.
    return Testo(ssh_options_get(sessione, opzione, &valore) == SSH_OK ? valore : nullptr);
}

void CancellaSegreto(QString& segreto) {
    // Each character becomes NUL before clear, so the text does not stay as it was in the buffer
    // that clear lets go.
    segreto.fill(QChar(0));
    segreto.clear();
}

void CancellaSegreto(QByteArray& segreto) {
    segreto.fill('\0');
    segreto.clear();
}

} // namespace ssh
