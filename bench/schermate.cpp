// Takes the README's pictures from a running test server: the window filled from the server,
// the progress dialog of a transfer of one large document and of one of many small ones, and
// the window with its message after the transfer.
//   schermate SERVER_ENV CARTELLA_USCITA
#include "DatiServerTest.h"
#include "registro/RegistroCopie.h"
#include "server/ssh/RemoteHostSsh.h"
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
#include <QToolTip>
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
        const auto box = CreaMessaggio(finestra, testo);
        QTimer::singleShot(500, box.get(), [&] {
            box->repaint();
            if (testo == QLatin1String("Trasferimento completato") && !fotografato_) {
                ConCornice(box.get()).save(uscita_ + QStringLiteral("/messaggio.png"));
                fotografato_ = true;
            }
            box->accept();
        });
        box->exec();
    }

private:
    QString uscita_;
    bool fotografato_ = false;
};

// Photographs the transfer's progress dialog once, when its bar is between the two fractions.
class SondaAvanzamento {
public:
    SondaAvanzamento(FormCopia& form, QString file, double da, double a) {
        QObject::connect(&timer_, &QTimer::timeout, [this, &form, file, da, a] {
            auto* dialogo = form.findChild<QProgressDialog*>();
            if (!fotografato_ && dialogo && dialogo->isVisible() &&
                dialogo->value() > dialogo->maximum() * da &&
                dialogo->value() < dialogo->maximum() * a) {
                ConCornice(dialogo).save(file);
                fotografato_ = true;
            }
        });
        timer_.start(0);
    }
    bool Fotografato() const { return fotografato_; }

private:
    QTimer timer_;
    bool fotografato_ = false;
};

// The window with the tooltip of one list entry, where it shows below the pointer that rests on
// the entry: the picture grows to hold it whole, as a screen would.
QImage ConSuggerimento(QWidget* finestra, QListWidgetItem* voce) {
    auto* elenco = voce->listWidget();
    const QRect riga = elenco->visualItemRect(voce);
    const QPoint puntatore = elenco->viewport()->mapTo(finestra, riga.center());
    QToolTip::showText(elenco->viewport()->mapToGlobal(riga.center()), voce->toolTip(),
                       elenco->viewport(), riga);
    QApplication::processEvents();
    QPixmap suggerimento;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible()) {
            suggerimento = w->grab();
        }
    }
    QToolTip::hideText();
    const QImage contenuto = ConCornice(finestra);
    // Below and right of the pointer, as the desktop puts it (the frame adds 1 and 25).
    const QPoint dove = puntatore + QPoint(1 + 2, 25 + 16);
    QImage immagine(std::max(contenuto.width(), dove.x() + suggerimento.width() + 4),
                    std::max(contenuto.height(), dove.y() + suggerimento.height() + 4),
                    QImage::Format_RGB32);
    immagine.fill(QColor(40, 48, 64));
    QPainter pittore(&immagine);
    pittore.drawImage(0, 0, contenuto);
    pittore.drawPixmap(dove, suggerimento);
    // The pointer itself: an arrow at the point where it rests.
    QPolygon freccia({{0, 0}, {0, 16}, {4, 12}, {7, 18}, {9, 17}, {6, 11}, {11, 11}});
    freccia.translate(puntatore + QPoint(1, 25));
    pittore.setRenderHint(QPainter::Antialiasing);
    pittore.setPen(Qt::white);
    pittore.setBrush(Qt::black);
    pittore.drawPolygon(freccia);
    return immagine;
}

class Mezzogiorno final : public Orologio {
public:
    int SecondiDallaMezzanotte() override { return 43200; }
    QDateTime Adesso() override { return QDateTime(QDate(2024, 1, 17), QTime(9, 30)); }
};

} // namespace

int main(int argc, char** argv) {
    QApplication applicazione(argc, argv);
    if (argc < 3) {
        return 2;
    }
    auto env = LeggiDatiServerTest(QString::fromLocal8Bit(argv[1]));
    const QString uscita = QString::fromLocal8Bit(argv[2]);
    QTemporaryDir lavoro;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       lavoro.filePath(QStringLiteral("impostazioni")));
    // The journal of copies of the run's own; its last state goes beside the pictures.
    qputenv("XDG_DATA_HOME", QFile::encodeName(lavoro.filePath(QStringLiteral("dati"))));
    PreparaCartellaClient(lavoro.filePath(QStringLiteral("ssh")), env[QStringLiteral("CHIAVE")],
                          env[QStringLiteral("HOSTKEY")], {env[QStringLiteral("PORTA")]});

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
    ArchivioUtente().setValue(QStringLiteral("DirBonifici"), destinazione);

    FormCopia form(servizi);
    form.HostIP = QStringLiteral("root@127.0.0.1:") + env[QStringLiteral("PORTA")];
    form.CodiceDitta = QStringLiteral("750");
    form.FormOpzione = QStringLiteral("BONIFICI");
    form.CaricaFinestra();
    form.show();
    QApplication::processEvents();
    ConCornice(&form).save(uscita + QStringLiteral("/finestra.png"));

    // Two documents copied; the program started again marks them in its list, and the
    // pointer on the first shows when and where it went.
    for (const QString& nome : {QStringLiteral("BON0003.txt"), QStringLiteral("BON0001.txt")}) {
        form.ListOrigine->findItems(nome, Qt::MatchExactly).first()->setSelected(true);
    }
    form.PicOk->click();
    {
        FormCopia dopo(servizi);
        dopo.HostIP = form.HostIP;
        dopo.CodiceDitta = QStringLiteral("750");
        dopo.FormOpzione = QStringLiteral("BONIFICI");
        dopo.CaricaFinestra();
        dopo.show();
        QApplication::processEvents();
        ConSuggerimento(&dopo, dopo.ListOrigine->item(0))
            .save(uscita + QStringLiteral("/gia-copiati-suggerimento.png"));
    }

    // A transfer with a large document, so that its progress shows.
    form.CodiceDitta = QStringLiteral("751");
    form.Form_Load();
    form.ListOrigine->selectAll();
    ProgressoTrasferimento::millisecondiPrimaDiMostrare = 0;
    bool fotografati = true;
    {
        const SondaAvanzamento sonda(form, uscita + QStringLiteral("/avanzamento.png"), 0.15, 0.45);
        form.PicOk->click();
        fotografati = sonda.Fotografato();
    }
    ConCornice(&form).save(uscita + QStringLiteral("/dopo-trasferimento.png"));

    // Many small documents: the dialog counts them.
    form.CodiceDitta = QStringLiteral("752");
    form.Form_Load();
    form.ListOrigine->selectAll();
    {
        const SondaAvanzamento sonda(form, uscita + QStringLiteral("/avanzamento-piccoli.png"), 0.4,
                                     0.6);
        form.PicOk->click();
        fotografati = fotografati && sonda.Fotografato();
    }
    // The journal as the transfers left it, for its picture as a table.
    QFile::remove(uscita + QStringLiteral("/registro-copie.csv"));
    QFile::copy(RegistroCopie::PercorsoPredefinito(),
                uscita + QStringLiteral("/registro-copie.csv"));
    return fotografati ? 0 : 1;
}
