#include "supporto/Finti.h"

#include "transfer_window/FormCopia.h"

#include <QFile>
#include <QListWidget>
#include <QTest>

void MessaggiRegistrati::MostraMessaggio(QWidget*, const QString& testo) {
    mostrati << testo;
    if (allaChiusura) {
        allaChiusura(testo);
    }
}

int OrologioFinto::SecondiDallaMezzanotte() {
    ++letture;
    return secondi;
}

QString SceltaCartellaFinta::ScegliCartella(QWidget*, const QString& invito) {
    inviti << invito;
    // When the queued answers run out, the empty text is returned, which the window takes as a
    // cancel.
    return risposte.isEmpty() ? QString() : risposte.takeFirst();
}

void RemoteHostMuto::RunCommand(const QString&, const QString& commandLine) {
    comandi << commandLine;
}

void RemoteHostMuto::FetchFile(const QString&, const QString& serverPath, const QString& localPath,
                               QString&, const AvanzamentoFetch&) {
    fetch << serverPath;
    // Every listing comes back empty.
    QFile vuoto(localPath);
    // Opening for writing creates the file or truncates it, so the caller finds a listing of zero
    // bytes.
    vuoto.open(QIODevice::WriteOnly);
}

void RemoteHostContato::RunCommand(const QString& host, const QString& commandLine) {
    ++comandi;
    reale_.RunCommand(host, commandLine);
}

void RemoteHostContato::FetchFile(const QString& host, const QString& serverPath,
                                  const QString& localPath, QString& uscita,
                                  const AvanzamentoFetch& avanzamento) {
    ++fetch;
    fetchPercorsi << serverPath;
    reale_.FetchFile(host, serverPath, localPath, uscita, avanzamento);
    // The hook runs only after the real fetch has returned, and its count already includes this
    // fetch.
    if (dopoFetch) {
        dopoFetch(fetch);
    }
}

Servizi ServiziTest::Servizi_(RemoteHost* remoteHost) {
    Servizi servizi;
    servizi.messaggi = &messaggi;
    servizi.orologio = &orologio;
    servizi.sceltaCartella = &sceltaCartella;
    servizi.remoteHost = remoteHost ? remoteHost : &remoteHostMuto;
    return servizi;
}

void SelezionaDocumenti(FormCopia& form, const QStringList& nomi) {
    for (const QString& nome : nomi) {
        const auto trovati = form.ListOrigine->findItems(nome, Qt::MatchExactly);
        // A failed QCOMPARE returns from this helper only, so the remaining names are not
        // selected.
        QCOMPARE(trovati.size(), 1);
        trovati.first()->setSelected(true);
    }
}
