#pragma once

#include "server/ssh/ConfigurazioneSsh.h"

#include <QByteArray>
#include <QString>

#include <libssh/libssh.h>

class RichiesteAccesso;

// Who may log in where, on a connection that has just reached its server: the server's key
// against known_hosts, then the keys, the agent and the password, with every secret wiped once
// used. Every refusal ends the connection (ErroreServer of type Connessione or Annullato).
class AccessoSsh final {
    Q_DISABLE_COPY_MOVE(AccessoSsh)

public:
    // host: the server as the user wrote it; nomeServer: its name alone, for the password's
    // question; cartellaSsh: where the keys are.
    AccessoSsh(ssh_session sessione, const QString& host, const QString& nomeServer,
               const QString& cartellaSsh, RichiesteAccesso* richieste,
               ControlloChiaveServer controlloChiave, bool usaAgente);

    void VerificaChiaveServer();
    void Autentica();

private:
    bool AutenticaConChiavi();
    bool AutenticaInterattivo();
    bool AutenticaPassword();
    // What the user answers to a login question, as bytes for libssh; throws when cancelled.
    QByteArray ChiediSegreto(const QString& domanda, bool eco);
    [[noreturn]] void Rifiutato(const QString& causa) const;
    [[noreturn]] void PersaInRete() const;

    ssh_session sessione_;
    QString host_;
    QString nomeServer_;
    QString cartellaSsh_;
    RichiesteAccesso* richieste_;
    ControlloChiaveServer controlloChiave_;
    bool usaAgente_;
};
