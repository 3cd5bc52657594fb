#include "transfer_window/Servizi.h"

#include "paths/ScegliCartella.h"
#include "server/RemoteHostSsh.h"
#include "transfer_window/RichiesteAccessoQt.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTime>

namespace {

class MessaggiQt final : public Messaggi {
public:
    void MostraMessaggio(QWidget* finestra, const QString& testo) override {
        CreaMessaggio(finestra, testo)->exec();
    }
};

class OrologioLocale final : public Orologio {
public:
    int SecondiDallaMezzanotte() override {
        return QTime::currentTime().msecsSinceStartOfDay() / 1000;
    }
};

class SceltaCartellaSistema final : public SceltaCartella {
public:
    QString ScegliCartella(QWidget* finestra, const QString& invito) override {
        return ::ScegliCartella(finestra, invito);
    }
};

// The user's OpenSSH client folder, unless TRAVASATORE_SSH_DIR names another one (the demo
// brings its own key and known_hosts that way).
OpzioniSsh OpzioniPredefinite() {
    OpzioniSsh opzioni;
    opzioni.cartellaSsh = qEnvironmentVariable("TRAVASATORE_SSH_DIR");
    return opzioni;
}

} // namespace

Servizi ServiziPredefiniti() {
    static MessaggiQt messaggi;
    static OrologioLocale orologio;
    static SceltaCartellaSistema sceltaCartella;
    static RichiesteAccessoQt richieste;
    static RemoteHostSsh remoteHost(OpzioniPredefinite(), &richieste);
    Servizi servizi;
    servizi.messaggi = &messaggi;
    servizi.orologio = &orologio;
    servizi.sceltaCartella = &sceltaCartella;
    servizi.remoteHost = &remoteHost;
    return servizi;
}

QString NomeEseguibile() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString TitoloApplicazione() {
    return QStringLiteral("Travasatore");
}

std::unique_ptr<QMessageBox> CreaMessaggio(QWidget* finestra, const QString& testo) {
    return std::make_unique<QMessageBox>(QMessageBox::NoIcon, TitoloApplicazione(), testo,
                                         QMessageBox::Ok, finestra);
}
