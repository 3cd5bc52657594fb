#include "supporto/Finti.h"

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
    return risposte.isEmpty() ? QString() : risposte.takeFirst();
}

void RemoteHostMuto::RunCommand(const QString&, const QString& commandLine) {
    comandi << commandLine;
}

void RemoteHostMuto::FetchFile(const QString&, const QString& serverPath, const QString&, QString&,
                               const AvanzamentoFetch&) {
    fetch << serverPath;
    throw ErroreServer(QStringLiteral("File non trovato sul server: ") + serverPath);
}

Servizi ServiziTest::Servizi_(RemoteHost* remoteHost) {
    Servizi servizi;
    servizi.messaggi = &messaggi;
    servizi.orologio = &orologio;
    servizi.sceltaCartella = &sceltaCartella;
    servizi.remoteHost = remoteHost ? remoteHost : &remoteHostMuto;
    return servizi;
}
