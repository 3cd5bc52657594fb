#pragma once

// Stand-ins for what a test cannot drive for real: the modal message box, the clock and the
// folder browser. Each records what the window asked of it.
#include "server/RemoteHost.h"
#include "transfer_window/Servizi.h"

#include <QStringList>
#include <functional>
#include <memory>

class FormCopia;

class MessaggiRegistrati final : public Messaggi {
public:
    void MostraMessaggio(QWidget* finestra, const QString& testo) override;
    QStringList mostrati;
    std::function<void(const QString&)> allaChiusura; // runs while the box would be open
};

class OrologioFinto final : public Orologio {
public:
    int SecondiDallaMezzanotte() override;
    QDateTime Adesso() override { return adesso; }
    int secondi = 3600;
    int letture = 0;
    QDateTime adesso = QDateTime(QDate(2024, 1, 17), QTime(9, 30, 12));
};

class SceltaCartellaFinta final : public SceltaCartella {
public:
    QString ScegliCartella(QWidget* finestra, const QString& invito) override;
    QStringList risposte; // next answers, the empty text for a cancel
    QStringList inviti;
};

// Records every call; every fetched file comes back empty, as from a server that holds nothing.
// For tests that look at the window, not at the server.
class RemoteHostMuto final : public RemoteHost {
public:
    void RunCommand(const QString& host, const QString& commandLine) override;
    void FetchFile(const QString& host, const QString& serverPath, const QString& localPath,
                   QString& uscita, const AvanzamentoFetch& avanzamento) override;
    QStringList comandi;
    QStringList fetch;
};

// Wraps a real remote host and counts what goes through it.
class RemoteHostContato final : public RemoteHost {
public:
    explicit RemoteHostContato(RemoteHost& reale) : reale_(reale) {}
    void RunCommand(const QString& host, const QString& commandLine) override;
    void FetchFile(const QString& host, const QString& serverPath, const QString& localPath,
                   QString& uscita, const AvanzamentoFetch& avanzamento) override;
    void IniziaGruppo(const QString& host) override { reale_.IniziaGruppo(host); }
    void ChiudiGruppo(const QString& host) override { reale_.ChiudiGruppo(host); }
    void Preannuncia(const QString& host, const QList<DocumentoPreannunciato>& documenti) override {
        reale_.Preannuncia(host, documenti);
    }
    std::optional<DocumentoCopiato> UltimaCopia(const QString& host) const override {
        return reale_.UltimaCopia(host);
    }
    QString CartellaPrivata(const QString& host) override { return reale_.CartellaPrivata(host); }
    QString AltraCartellaPrivata(const QString& host) override {
        return reale_.AltraCartellaPrivata(host);
    }
    int comandi = 0;
    int fetch = 0;
    QStringList fetchPercorsi;
    std::function<void(int)> dopoFetch; // runs after each fetch, with how many so far

private:
    RemoteHost& reale_;
};

// The window's services made of the stand-ins above, and one more for the remote host.
struct ServiziTest {
    MessaggiRegistrati messaggi;
    OrologioFinto orologio;
    SceltaCartellaFinta sceltaCartella;
    RemoteHostMuto remoteHostMuto;
    Servizi Servizi_(RemoteHost* remoteHost = nullptr);
};

// Selects those documents in the window's list; each must be there once.
void SelezionaDocumenti(FormCopia& form, const QStringList& nomi);
