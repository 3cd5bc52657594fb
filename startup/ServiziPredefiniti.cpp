// The real services of the program: message boxes, clock, folder browser and the SSH remote
// host, one of each per process.
#include "startup/ServiziPredefiniti.h"

#include "server/ssh/RemoteHostSsh.h"
#include "transfer_window/RichiesteAccessoQt.h"
#include "transfer_window/ScegliCartella.h"

#include <QCoreApplication>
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
    QDateTime Adesso() override { return QDateTime::currentDateTime(); }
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
    // The connections close with the application, inside main. At the process's exit OpenSSL's
    // own clean-up, registered at its first use and so run before this object's destructor,
    // has already freed what libssh needs to close them: on Windows a crash at every exit.
    static const bool chiusuraRegistrata = [] {
        qAddPostRoutine([] { remoteHost.ChiudiTutto(); });
        return true;
    }();
    Q_UNUSED(chiusuraRegistrata);
    Servizi servizi;
    servizi.messaggi = &messaggi;
    servizi.orologio = &orologio;
    servizi.sceltaCartella = &sceltaCartella;
    servizi.remoteHost = &remoteHost;
    return servizi;
}
