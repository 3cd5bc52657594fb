/*
 * Keeps a per-thread stack of action records. Apri pushes one, Chiudi pops it and returns its
 * message, and every other call touches only the top record. When the stack is empty, calls do
 * nothing or answer empty or false. Each Apri needs its matching Chiudi, or later calls read the
 * wrong record.
 */
#include "server/EsitoAzione.h"

#include <map>
#include <vector>

namespace {
struct Azione {
    std::optional<QString> messaggio;
    bool annullata = false;
    bool serverMancato = false;
    bool interrotta = false;
    std::map<QString, ErroreServer> connessioniFallite;
    std::map<QString, QByteArray> elenchi;
};

// Outside any action (a tool or a test that calls the server layer directly) failures are
// simply not remembered. Actions belong to the thread that opened them.
std::vector<Azione>& Pila() {
    thread_local std::vector<Azione> pila;
    return pila;
}

// What the current action remembers under that key, in one of its maps.
template <typename Valore>
std::optional<Valore> Ricordato(std::map<QString, Valore> Azione::*mappa, const QString& chiave) {
    if (Pila().empty()) {
        return std::nullopt;
    }
    // Only the innermost action is searched, so a nested action starts with none of its outer
    // action's listings or failed hosts.
    const auto& voci = Pila().back().*mappa;
    const auto trovata = voci.find(chiave);
    if (trovata == voci.end()) {
        return std::nullopt;
    }
    return trovata->second;
}
} // namespace

namespace EsitoAzione {

void Apri() {
    Pila().emplace_back();
}

std::optional<QString> Chiudi() {
    if (Pila().empty()) {
        return std::nullopt;
    }
    // Moved out first, since pop_back destroys the element.
    Azione azione = std::move(Pila().back());
    Pila().pop_back();
    if (azione.annullata) {
        return std::nullopt; // the user's own choice needs no message
    }
    return azione.messaggio;
}

void Registra(const ErroreServer& errore) {
    if (Pila().empty()) {
        return;
    }
    Azione& azione = Pila().back();
    // Connessione and Annullato both mark the server missed; only Operazione leaves that flag
    // alone.
    if (errore.TipoErrore() != ErroreServer::Tipo::Operazione) {
        azione.serverMancato = true;
    }
    if (errore.TipoErrore() == ErroreServer::Tipo::Annullato) {
        // A cancel counts only when no message is stored yet; from then on later errors are not
        // stored either, so the action closes silently.
        if (!azione.messaggio) {
            azione.annullata = true;
        }
        return;
    }
    // The first message wins: an Operazione error followed by a Connessione one keeps the
    // Operazione text.
    if (!azione.messaggio && !azione.annullata) {
        azione.messaggio = errore.Messaggio();
    }
}

void SegnaConnessioneFallita(const QString& host, const ErroreServer& errore) {
    if (!Pila().empty()) {
        // A later failure for the same host replaces the stored one.
        Pila().back().connessioniFallite.insert_or_assign(host, errore);
        Pila().back().serverMancato = true;
    }
}

bool ServerMancato() {
    return !Pila().empty() && Pila().back().serverMancato;
}

void SegnaInterrotta() {
    if (!Pila().empty()) {
        Pila().back().interrotta = true;
    }
}

bool Interrotta() {
    return !Pila().empty() && Pila().back().interrotta;
}

std::optional<QByteArray> ElencoFatto(const QString& chiave) {
    return Ricordato(&Azione::elenchi, chiave);
}

void RicordaElenco(const QString& chiave, const QByteArray& contenuto) {
    if (!Pila().empty()) {
        Pila().back().elenchi.insert_or_assign(chiave, contenuto);
    }
}

std::optional<ErroreServer> ConnessioneFallita(const QString& host) {
    return Ricordato(&Azione::connessioniFallite, host);
}

} // namespace EsitoAzione
