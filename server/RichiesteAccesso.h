#pragma once

#include <QString>

// What the SSH login asks of the user: accepting a server key seen for the first time, and the
// answers to the server's questions (a password). Production shows Qt dialogs; tests answer.
class RichiesteAccesso {
public:
    virtual ~RichiesteAccesso() = default;

    // True when the user trusts the key; it is then added to known_hosts.
    virtual bool AccettaChiaveSconosciuta(const QString& server, const QString& tipoChiave,
                                          const QString& impronta) = 0;

    // Fills risposta and returns true, or returns false when the user cancels. The answer is
    // a secret unless visibile: the caller wipes it once used.
    virtual bool ChiediRisposta(const QString& server, const QString& domanda, bool visibile,
                                QString& risposta) = 0;
};
