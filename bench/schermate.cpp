// Takes the README's pictures from a running test server: the window filled from the server,
// the progress dialog of a transfer, and the window with its message after the transfer.
//   schermate SERVER_ENV CARTELLA_USCITA
#include "ServerEnv.h"
#include "server/RemoteHostSsh.h"
#include "transfer_window/FormCopia.h"
#include "transfer_window/ProgressoTrasferimento.h"
#include "transfer_window/Servizi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <map>

namespace {

// A window with a title bar drawn around it, as the user sees it.
QImage ConCornice(QWidget* finestra) {
    const QPixmap contenuto = finestra->grab();
    QImage immagine(contenuto.width() + 2, contenuto.height() + 26, QImage::Format_RGB32);
    immagine.fill(QColor(60, 70, 90));
    QPainter pittore(&immagine);
    pittore.setPen(Qt::white);
    QFont font = pittore.font();
    font.setBold(true);
    pittore.setFont(font);
    pittore.drawText(QRect(8, 0, immagine.width() - 16, 24), Qt::AlignVCenter,
                     finestra->windowTitle());
    pittore.drawPixmap(1, 25, contenuto);
    return immagine;
}

class MessaggiFotografati final : public Messaggi {
public:
    explicit MessaggiFotografati(QString uscita) : uscita_(std::move(uscita)) {}
    void MostraMessaggio(QWidget* finestra, const QString& testo) override {
        QMessageBox box(QMessageBox::NoIcon, TitoloApplicazione(), testo, QMessageBox::Ok,
                        finestra);
        QTimer::singleShot(500, &box, [&] {
            box.repaint();
            if (testo == QLatin1String("Trasferimento completato")) {
                ConCornice(&box).save(uscita_ + QStringLiteral("/messaggio.png"));
            }
            box.accept();
        });
        box.exec();
    }

private:
    QString uscita_;
};

class Mezzogiorno final : public Orologio {
public:
    int SecondiDallaMezzanotte() override { return 43200; }
};

} // namespace

int main(int argc, char** argv) {
    QApplication applicazione(argc, argv);
    if (argc < 3) {
        return 2;
    }
    auto env = LeggiEnv(QString::fromLocal8Bit(argv[1]));
    const QString uscita = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir lavoro;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       lavoro.filePath(QStringLiteral("impostazioni")));
    QDir().mkpath(lavoro.filePath(QStringLiteral("ssh")));
    QFile::copy(env[QStringLiteral("CHIAVE")], lavoro.filePath(QStringLiteral("ssh/id_ed25519")));
    QFile pubblica(env[QStringLiteral("HOSTKEY")]);
    pubblica.open(QIODevice::ReadOnly);
    QFile known(lavoro.filePath(QStringLiteral("ssh/known_hosts")));
    known.open(QIODevice::WriteOnly);
    known.write("[127.0.0.1]:" + env[QStringLiteral("PORTA")].toLatin1() + ' ' +
                pubblica.readAll().split(' ').mid(0, 2).join(' ') + '\n');
    known.close();

    OpzioniSsh opzioni;
    opzioni.cartellaSsh = lavoro.filePath(QStringLiteral("ssh"));
    opzioni.leggiConfigurazione = false;
    opzioni.usaAgente = false;
    RemoteHostSsh remoto(opzioni, nullptr);
    MessaggiFotografati messaggi(uscita);
    Mezzogiorno orologio;
    Servizi servizi;
    servizi.messaggi = &messaggi;
    servizi.orologio = &orologio;
    servizi.remoteHost = &remoto;

    const QString destinazione =
        QDir::toNativeSeparators(lavoro.filePath(QStringLiteral("Banca"))) + QDir::separator();
    QDir().mkpath(destinazione);
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("brisantia"),
              NomeEseguibile())
        .setValue(QStringLiteral("DirBonifici"), destinazione);

    FormCopia form(servizi);
    form.HostIP = QStringLiteral("root@127.0.0.1:") + env[QStringLiteral("PORTA")];
    form.CodiceDitta = QStringLiteral("750");
    form.FormOpzione = QStringLiteral("BONIFICI");
    form.CaricaFinestra();
    form.show();
    QApplication::processEvents();
    ConCornice(&form).save(uscita + QStringLiteral("/finestra.png"));

    // A transfer with a large document, so that its progress shows.
    form.CodiceDitta = QStringLiteral("751");
    form.Form_Load();
    form.ListOrigine->selectAll();
    ProgressoTrasferimento::millisecondiPrimaDiMostrare = 0;
    bool fotografato = false;
    QTimer sonda;
    QObject::connect(&sonda, &QTimer::timeout, [&] {
        auto* dialogo = form.findChild<QProgressDialog*>();
        if (!fotografato && dialogo && dialogo->isVisible() && dialogo->value() > 300 &&
            dialogo->value() < 900) {
            ConCornice(dialogo).save(uscita + QStringLiteral("/avanzamento.png"));
            fotografato = true;
        }
    });
    sonda.start(0);
    form.PicOk->click();
    ConCornice(&form).save(uscita + QStringLiteral("/dopo-trasferimento.png"));
    return fotografato ? 0 : 1;
}
