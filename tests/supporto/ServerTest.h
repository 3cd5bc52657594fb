#pragma once

// The real OpenSSH test server that CTest starts (scripts/server-test.sh): how to reach it,
// its fixture tree (seen by the server as /usr/orvena) and its private /tmp.
#include "server/RichiesteAccesso.h"
#include "server/ssh/RemoteHostSsh.h"
#include "supporto/FileLocali.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class ServerTest {
public:
    ServerTest(); // reads TRAVASATORE_SERVER_TEST; Valido() tells whether it could
    bool Valido() const { return !porta_.isEmpty(); }

    QString Host() const; // root@127.0.0.1:PORT
    QString Porta() const { return porta_; }
    QString Fixture() const { return fixture_; } // /usr/orvena on the server
    QString TmpServer() const { return stato_ + QStringLiteral("/tmp"); } // /tmp on the server
    QString ChiaveHostPubblica() const { return hostKey_; }
    QString DiscoPiccolo() const { return discoPiccolo_; } // a 2 MiB file system, if mounted
    QString UtentePassword() const { return utentePassword_; }
    QString Password() const { return password_; }
    // A user of the same server, with the same password, whose sessions have no SFTP.
    QString HostSenzaSftp() const;
    // Another user of the same server, who logs in with the same password.
    QString HostUtente(const QString& utente) const;

    // A client folder of its own: the key that the server accepts (unless senzaChiave) and a
    // known_hosts that knows the server (unless sconosciuto).
    QString PreparaCartellaSsh(const QTemporaryDir& cartella, bool sconosciuto = false,
                               bool senzaChiave = false) const;
    // Puts another key of the same type on record for the server, as after a key change.
    void RegistraChiaveDiversa(const QTemporaryDir& cartella) const;
    // Makes the server's key known also under another port (a proxy in front of it).
    void AggiungiPorta(const QTemporaryDir& cartella, const QString& porta) const;
    // Hermetic client options: no system configuration, no agent, short limits.
    OpzioniSsh Opzioni(const QString& cartellaSsh) const;

    // Files in the server's /tmp, to prove that nothing was left there: the program's private
    // folders stay while their connection lives, and only what is inside them counts.
    QStringList FileInTmp(const QString& tmp = QString()) const; // another /tmp than TmpServer
    // The user "tmppiena" sees the same server through a chroot whose /tmp is a file system of
    // 256 KiB; TmpPiccola is that /tmp on the test's side (through the server's /proc entry).
    QString HostTmpPiccola() const { return HostUtente(QStringLiteral("tmppiena")); }
    QString TmpPiccola() const;
    // Fills it but liberi bytes (whole pages) with a file "riempimento", which the caller
    // removes.
    bool RiempiTmpPiccola(qint64 liberi) const;
    // The program's private folders in the server's /tmp.
    QStringList CartellePrivateInTmp() const;

private:
    QString porta_, stato_, chiave_, hostKey_, fixture_, utentePassword_, password_, discoPiccolo_;
    QString vuoto_;
};

// Answers the SSH prompts from the test, and records them.
class RichiesteRegistrate final : public RichiesteAccesso {
public:
    bool AccettaChiaveSconosciuta(const QString& server, const QString& tipoChiave,
                                  const QString& impronta) override;
    bool ChiediRisposta(const QString& server, const QString& domanda, bool visibile,
                        QString& risposta) override;

    bool accetta = true;
    QStringList impronte;
    QStringList domande;
    QStringList risposte; // next answers; none left: cancel
};

// The fault-injecting proxy of the tests (proxy_guasti.py) in front of the test server.
class ProxyGuasti {
public:
    explicit ProxyGuasti(const QString& portaServer);
    ~ProxyGuasti();
    QString Porta() const { return porta_; }
    // Sends the command and returns the proxy's answer ("OK comando …").
    QByteArray Comando(const QString& comando);

private:
    QProcess processo_;
    QString porta_;
};
