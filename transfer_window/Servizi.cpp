#include "transfer_window/Servizi.h"

#include "paths/ScegliCartella.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTime>

namespace {

class MessaggiQt final : public Messaggi {
public:
    void MostraMessaggio(QWidget* finestra, const QString& testo) override {
        QMessageBox box(QMessageBox::NoIcon, TitoloApplicazione(), testo, QMessageBox::Ok,
                        finestra);
        box.exec();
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

} // namespace

Servizi ServiziPredefiniti() {
    static MessaggiQt messaggi;
    static OrologioLocale orologio;
    static SceltaCartellaSistema sceltaCartella;
    Servizi servizi;
    servizi.messaggi = &messaggi;
    servizi.orologio = &orologio;
    servizi.sceltaCartella = &sceltaCartella;
    return servizi;
}

QString NomeEseguibile() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString TitoloApplicazione() {
    return QStringLiteral("Travasatore");
}
