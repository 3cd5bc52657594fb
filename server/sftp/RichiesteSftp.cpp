/*
 * Matches replies to waiting requests by number. Nuova stores each request under a fresh number,
 * and Prendi looks up the reply's id and checks the reply's type and size. The entry is removed
 * only when every check passes, so a rejected reply leaves its request waiting.
 */
#include "server/sftp/RichiesteSftp.h"

quint32 RichiesteSftp::Nuova(const Richiesta& richiesta) {
    const quint32 id = ++ultimoId_;
    inVolo_[id] = richiesta;
    return id;
}

std::optional<RichiesteSftp::Richiesta> RichiesteSftp::Prendi(const sftp::Risposta& risposta,
                                                              QString& motivo) {
    const auto trovata = inVolo_.find(risposta.id);
    if (trovata == inVolo_.end()) {
        motivo = QStringLiteral("risposta alla richiesta %1, che non è in attesa").arg(risposta.id);
        return std::nullopt;
    }
    if (!sftp::RispostaAmmessa(trovata->second.tipo, risposta.tipo)) {
        motivo = QStringLiteral("risposta di tipo %1 a una richiesta di tipo %2")
                     .arg(risposta.tipo)
                     .arg(trovata->second.tipo);
        return std::nullopt;
    }
    // Only a read's reply is bounded here: 131,073 bytes in answer to a read of 131,072 are
    // refused, while fewer pass.
    if (risposta.tipo == sftp::Data && risposta.quanti > trovata->second.lunghezza) {
        motivo = QStringLiteral("%1 byte a una lettura di %2")
                     .arg(risposta.quanti)
                     .arg(trovata->second.lunghezza);
        return std::nullopt;
    }
    // Copied before erase, which destroys the map element that trovata points to.
    const Richiesta richiesta = trovata->second;
    inVolo_.erase(trovata);
    return richiesta;
}
