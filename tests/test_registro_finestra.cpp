// The journal of copies as the window keeps it, against the real server and a real journal
// file: one line for each document that lands and none for the others, the mark on the
// documents already copied after the program starts again, and a journal that cannot be
// written, which never stops a copy.
#include "registro/LettoreRegistro.h"
#include "registro/RegistroCopie.h"
#include "server/ssh/RemoteHostSsh.h"
#include "supporto/AmbienteServer.h"
#include "supporto/ApriFinestra.h"
#include "supporto/Finti.h"
#include "transfer_window/DelegatoDocumenti.h"
#include "transfer_window/FormCopia.h"
#include "transfer_window/ProgressoTrasferimento.h"

#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

namespace {

// Reads the whole journal at the default path and parses it with LettoreRegistro, one RigaRegistro
// per successful Prossima(). The default path depends on XDG_DATA_HOME, so this reads the journal
// set up by init() or by the test that changed the variable.
QList<RigaRegistro> RigheDelRegistro() {
    const QByteArray contenuto = Leggi(RegistroCopie::PercorsoPredefinito());
    QList<RigaRegistro> righe;
    LettoreRegistro lettore(contenuto);
    while (lettore.Prossima()) {
        righe << lettore.Riga();
    }
    return righe;
}

// The server's document as the system's own cksum reads it: CRC and size.
std::pair<quint32, qint64> Cksum(const QString& percorso) {
    // The fixture folder is the server's tree, so cksum runs locally on it. Its output is split on
    // spaces: the first field is the CRC and the second is the size in bytes. If a field is
    // missing, value() gives an empty array, and that converts to 0.
    const QList<QByteArray> parti = EseguiLocale(QStringLiteral("cksum"), {percorso}).split(' ');
    return {parti.value(0).toUInt(), parti.value(1).toLongLong()};
}

// Server times are whole seconds.
qint64 Secondi(const QString& percorso) {
    // Truncating to seconds lets the journal's time, the copy's time and the fixture's time be
    // compared without sub-second differences.
    return QFileInfo(percorso).lastModified().toSecsSinceEpoch();
}

// A snapshot of everything visible in the list: the texts, the selection, each row's rectangle and
// the widget's geometry. The defaulted == lets one QCOMPARE prove that the already-copied mark
// changes none of them.
struct StatoElenco {
    QStringList testi;
    QList<bool> selezionate;
    QList<QRect> posti;
    QRect geometria;
    friend bool operator==(const StatoElenco&, const StatoElenco&) = default;
};

// Rows are read in list order, so two snapshots compare equal only if the order is also the same.
StatoElenco Stato(const QListWidget* elenco) {
    StatoElenco stato;
    for (int i = 0; i < elenco->count(); ++i) {
        stato.testi << elenco->item(i)->text();
        stato.selezionate << elenco->item(i)->isSelected();
        stato.posti << elenco->visualItemRect(elenco->item(i));
    }
    stato.geometria = elenco->geometry();
    return stato;
}

// How many pixels of the row, between the columns da and a, pass the test.
int Pixel(const QImage& immagine, const QRect& riga, int da, int a,
          const std::function<bool(const QColor&)>& prova) {
    // Rows run from top() to bottom() inclusive, clamped to the image. Columns run over the
    // half-open range [da, a). For example, a row with top 10 and height 20 scans y from 10 to 29.
    int quanti = 0;
    for (int y = std::max(0, riga.top()); y <= std::min(riga.bottom(), immagine.height() - 1);
         ++y) {
        for (int x = std::max(0, da); x < std::min(a, immagine.width()); ++x) {
            quanti += prova(immagine.pixelColor(x, y)) ? 1 : 0;
        }
    }
    return quanti;
}

} // namespace

// Each test opens real windows against the real server prepared once in initTestCase. init() gives
// every test a new, empty journal and a new destination folder, so lines never carry over between
// tests.
class TestRegistroFinestra : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void unaRigaPerDocumentoArrivato_data();
    void unaRigaPerDocumentoArrivato();
    void segnoDopoIlRiavvio();
    void registroNonScrivibileNonFermaLaCopia_data();
    void registroNonScrivibileNonFermaLaCopia();
    void registroSulDiscoPienoRestaUnFoglioValido();

private:
    // The trailing slash lets a file name be appended directly. The same string is stored as the
    // destination for every mode.
    QString Destinazione() const { return destinazione_->path() + QLatin1Char('/'); }
    // Maps a remote path to its fixture copy by replacing the fixed 11-character remote prefix
    // with Fixture().
    QString SulServer(const QString& percorso) const {
        return server_.Fixture() + percorso.mid(QStringLiteral("/usr/orvena").size());
    }

    AmbienteServer server_;
    // Holds the folder that XDG_DATA_HOME points to. Replacing it in init() deletes the previous
    // test's journal.
    std::unique_ptr<QTemporaryDir> dati_;
    std::unique_ptr<QTemporaryDir> destinazione_;
    std::unique_ptr<RemoteHostSsh> reale_;
    // Rebuilt in init() around reale_, so whatever it holds starts again with each test.
    std::unique_ptr<RemoteHostContato> remoto_;
    ServiziTest finti_;
};

void TestRegistroFinestra::initTestCase() {
    // The server must be ready before RemoteHostReale() can be asked for the real host.
    QVERIFY(server_.Prepara());
    reale_ = server_.RemoteHostReale();
    // Documents written by Orvena yesterday afternoon, not at the moment of the copy.
    const QDateTime ieri(QDate(2024, 1, 16), QTime(17, 15, 7));
    // Each document's modification time is the base time plus its path length in seconds, so the
    // documents differ from each other. They also differ from the copy time, which lets the test
    // check that the journal records the server's time.
    for (const QString& documento :
         {QStringLiteral("/DOCBON/750/240116/101500/BON0001.txt"),
          QStringLiteral("/DOCBON/750/240116/101500/BON0002.txt"),
          QStringLiteral("/DOCBON/750/240116/101500/BON0003.txt"),
          QStringLiteral("/DOCBON/750/240116/101500/riepilogo"),
          QStringLiteral("/RIBPAS/750/240116/101500/BON0002.txt"), QStringLiteral("/tmp/docrib")}) {
        QFile file(server_.Fixture() + documento);
        // ReadWrite opens without truncating, so the fixture content is kept and only the time
        // changes.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(ieri.addSecs(documento.size()), QFileDevice::FileModificationTime));
    }
    // A small document, then one large enough to be stopped in the middle.
    Scrivi(server_.Fixture() + QStringLiteral("/DOCBON/795/240101/080000/piccolo.txt"), "p");
    // 32 MiB keeps the progress dialog up long enough for the cancel timer to click it while this
    // document is still being copied.
    Scrivi(server_.Fixture() + QStringLiteral("/DOCBON/795/240101/080000/grande.bin"),
           QByteArray(32 * 1024 * 1024, 'g'));
}

void TestRegistroFinestra::cleanupTestCase() {
    // Only the folder written by initTestCase is removed. The ditta 750 documents stay, with their
    // changed times.
    QDir(server_.Fixture() + QStringLiteral("/DOCBON/795")).removeRecursively();
}

void TestRegistroFinestra::init() {
    // A journal of the test's own, new for each test.
    dati_ = std::make_unique<QTemporaryDir>();
    // Set before anything asks for RegistroCopie::PercorsoPredefinito(), which must resolve inside
    // this test's folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dati_->path()));
    destinazione_ = std::make_unique<QTemporaryDir>();
    remoto_ = std::make_unique<RemoteHostContato>(*reale_);
    finti_.messaggi.mostrati.clear();
    finti_.messaggi.allaChiusura = nullptr;
    // The stored settings are cleared first, then every mode's destination key points to the same
    // temporary folder, so any mode copies there.
    ArchivioUtente().clear();
    for (const char* chiave : {"DirBonifici", "DirRibaPas", "DirRibaAtt", "DirCopiaLibera"}) {
        ArchivioUtente().setValue(QLatin1String(chiave), Destinazione());
    }
    // This is a static value that the cancel case sets to 0. Resetting it here keeps that change
    // from leaking into later tests.
    ProgressoTrasferimento::millisecondiPrimaDiMostrare = 1000;
}

void TestRegistroFinestra::unaRigaPerDocumentoArrivato_data() {
    QTest::addColumn<QString>("modalita");
    QTest::addColumn<QString>("ditta");
    // The documents selected, or the path typed in the free copy.
    QTest::addColumn<QStringList>("scelti");
    // What happens to the second document: "", "manca" (gone from the server), "annullato".
    QTest::addColumn<QString>("guasto");
    // The server paths expected in the journal, in the order their lines must appear. This need
    // not be the order of scelti.
    QTest::addColumn<QStringList>("arrivati");
    QTest::addColumn<QString>("nomeModalita");
    const QString lotto = QStringLiteral("/usr/orvena/DOCBON/750/240116/101500/");
    QTest::newRow("bonifici, tre di quattro")
        << "BONIFICI"
        << "750" << QStringList{"riepilogo", "BON0003.txt", "BON0001.txt"} << ""
        << QStringList{lotto + "BON0003.txt", lotto + "BON0001.txt", lotto + "riepilogo"}
        << "Bonifici";
    QTest::newRow("riba passive") << "RIBAPASSIVE"
                                  << "750" << QStringList{"BON0002.txt"} << ""
                                  << QStringList{QStringLiteral(
                                         "/usr/orvena/RIBPAS/750/240116/101500/BON0002.txt")}
                                  << "Riba passive";
    // Nothing is selected, yet exactly one document is expected to land.
    QTest::newRow("riba attive") << "RIBAATTIVE"
                                 << "750" << QStringList() << ""
                                 << QStringList{QStringLiteral("/usr/orvena/tmp/docrib")}
                                 << "Riba attive";
    QTest::newRow("copia libera") << "COPIALIBERA"
                                  << "750" << QStringList{"/usr/orvena/tmp/docrib"} << ""
                                  << QStringList{QStringLiteral("/usr/orvena/tmp/docrib")}
                                  << "Copia libera";
    // The second selected document is deleted before the copy, so only the first lands and the
    // final message is not the completion one.
    QTest::newRow("il secondo manca sul server")
        << "BONIFICI"
        << "750" << QStringList{"BON0003.txt", "BON0002.txt", "BON0001.txt"} << "manca"
        << QStringList{lotto + "BON0003.txt"} << "Bonifici";
    // ditta 795 holds the small document and the large one. The timer cancels during the large
    // one, so only the small one is journalled.
    QTest::newRow("annullato al secondo")
        << "BONIFICI"
        << "795" << QStringList{"piccolo.txt", "grande.bin"} << "annullato"
        << QStringList{QStringLiteral("/usr/orvena/DOCBON/795/240101/080000/piccolo.txt")}
        << "Bonifici";
}

void TestRegistroFinestra::unaRigaPerDocumentoArrivato() {
    QFETCH(QString, modalita);
    QFETCH(QString, ditta);
    QFETCH(QStringList, scelti);
    QFETCH(QString, guasto);
    QFETCH(QStringList, arrivati);
    QFETCH(QString, nomeModalita);
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), ditta, modalita);
    if (modalita == QLatin1String("COPIALIBERA")) {
        QTest::keyClicks(form->TextOrigine, scelti.value(0));
    }
    for (const QString& nome : scelti) {
        // MatchExactly selects only names that are exactly equal. A name that is not listed
        // selects nothing.
        for (QListWidgetItem* voce : form->ListOrigine->findItems(nome, Qt::MatchExactly)) {
            voce->setSelected(true);
        }
    }
    const QString mancante =
        server_.Fixture() + QStringLiteral("/DOCBON/750/240116/101500/BON0002.txt");
    // The content and time are saved before any deletion, so the guard can restore the document
    // exactly.
    const QByteArray originale = Leggi(mancante);
    const QDateTime tempoOriginale = QFileInfo(mancante).lastModified();
    // The guard runs even when a QCOMPARE returns early, so later rows and tests still find the
    // document with its original time.
    const auto rimetti = qScopeGuard([&] {
        if (!QFile::exists(mancante)) {
            Scrivi(mancante, originale);
            QFile file(mancante);
            file.open(QIODevice::ReadWrite);
            file.setFileTime(tempoOriginale, QFileDevice::FileModificationTime);
        }
    });
    // A 0 ms timer fires on every pass of the event loop, including while the progress dialog is
    // running.
    QTimer annulla;
    if (guasto == QLatin1String("manca")) {
        QFile::remove(mancante);
    } else if (guasto == QLatin1String("annullato")) {
        // With no delay the dialog appears immediately. The label check lets the click happen only
        // once "grande" is being copied, after "piccolo.txt" has landed.
        ProgressoTrasferimento::millisecondiPrimaDiMostrare = 0;
        QObject::connect(&annulla, &QTimer::timeout, [&] {
            auto* dialogo = form->findChild<QProgressDialog*>();
            if (dialogo && dialogo->isVisible() &&
                dialogo->labelText().contains(QLatin1String("grande"))) {
                // The dialog's only push button is taken to be its cancel button. Stopping the
                // timer keeps it from clicking a second time.
                QTest::mouseClick(dialogo->findChild<QPushButton*>(), Qt::LeftButton);
                annulla.stop();
            }
        });
        annulla.start(0);
    }
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    // The transfer has finished by the time the click returns. The last message starts with the
    // completion text exactly when no fault was injected.
    QVERIFY(!finti_.messaggi.mostrati.isEmpty());
    QCOMPARE(finti_.messaggi.mostrati.last().startsWith(QLatin1String("Trasferimento completato")),
             guasto.isEmpty());

    // One line for each document that landed, in the order they landed, and what it says.
    const QList<RigaRegistro> righe = RigheDelRegistro();
    QStringList percorsi;
    for (const RigaRegistro& riga : righe) {
        percorsi << riga.percorsoServer;
    }
    // Comparing whole lists checks both the number of lines and their order.
    QCOMPARE(percorsi, arrivati);
    for (const RigaRegistro& riga : righe) {
        const QString sulServer = SulServer(riga.percorsoServer);
        const QString copia = Destinazione() + QFileInfo(riga.percorsoServer).fileName();
        // The line carries the fake clock's time, not the real time of the copy.
        QCOMPARE(riga.quando, finti_.orologio.adesso);
        QCOMPARE(riga.server, server_.Host());
        // The server runs on this machine, so its address is the loopback one.
        QCOMPARE(riga.indirizzo, QStringLiteral("127.0.0.1"));
        QCOMPARE(riga.ditta, ditta);
        QCOMPARE(riga.modalita, nomeModalita);
        QCOMPARE(riga.percorsoLocale, QDir::toNativeSeparators(copia));
        const auto [crc, dimensione] = Cksum(sulServer);
        QCOMPARE(riga.dimensione, dimensione);
        // The CRC is optional in the journal line, but every landed document must have one equal
        // to cksum's.
        QCOMPARE(riga.crc, std::optional<quint32>(crc));
        QCOMPARE(riga.modificaServer.toSecsSinceEpoch(), Secondi(sulServer));
        // The copy keeps the server's time, as the journal says it.
        QCOMPARE(Secondi(copia), Secondi(sulServer));
    }
}

void TestRegistroFinestra::segnoDopoIlRiavvio() {
    APRI_FINESTRA(prima, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    // Taken while the journal is still empty, so this is the list with no marks at all.
    const StatoElenco senzaRegistro = Stato(prima->ListOrigine);
    QCOMPARE(senzaRegistro.testi.size(), 4);
    for (const QString& nome : {QStringLiteral("BON0001.txt"), QStringLiteral("riepilogo")}) {
        prima->ListOrigine->findItems(nome, Qt::MatchExactly).first()->setSelected(true);
    }
    QTest::mouseClick(prima->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    // Closing this window and opening another stands in for a restart: the new window knows of the
    // copies only through the journal.
    prima->close();

    // The program starts again: the list is as it was, and exactly the copied documents carry
    // the mark, with the date, the time and the folder of the copy.
    APRI_FINESTRA(dopo, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    QListWidget* elenco = dopo->ListOrigine;
    // The mark must not move, reselect or rename anything.
    QCOMPARE(Stato(elenco), senzaRegistro);
    const QString descrizione = QStringLiteral("Già copiato il 17/01/2024 alle 09:30 in ") +
                                QDir::toNativeSeparators(destinazione_->path());
    // Accessible children are indexed like the list items, so child(i) describes item(i).
    QAccessibleInterface* accessibile = QAccessible::queryAccessibleInterface(elenco);
    QVERIFY(accessibile);
    const int larghezza = elenco->viewport()->width();
    for (int i = 0; i < elenco->count(); ++i) {
        QListWidgetItem* voce = elenco->item(i);
        const bool copiato = voce->text() == QLatin1String("BON0001.txt") ||
                             voce->text() == QLatin1String("riepilogo");
        QCOMPARE(DelegatoDocumenti::Segnata(voce), copiato);
        QCOMPARE(voce->toolTip(), copiato ? descrizione : QString());
        QCOMPARE(accessibile->child(i)->text(QAccessible::Description),
                 copiato ? descrizione : QString());
        QCOMPARE(accessibile->child(i)->text(QAccessible::Name), voce->text());
        // Seen at a glance: the green ground along the row and the green check at its end (the
        // names are grey or black).
        elenco->scrollToItem(voce);
        const QImage immagine = elenco->viewport()->grab().toImage();
        const QRect riga = elenco->visualItemRect(voce);
        // Only exact matches of the marking colour count, and only in the left half, away from the
        // check at the right end.
        const int sfondo = Pixel(immagine, riga, 0, larghezza / 2, [](const QColor& c) {
            return c == DelegatoDocumenti::ColoreGiaCopiato();
        });
        // The scan covers a strip one row-height wide, plus 6 px, at the right edge. "Green" here
        // means green exceeds both red and blue by more than 40, which grey and black text never
        // does.
        const int segno =
            Pixel(immagine, riga, larghezza - riga.height() - 6, larghezza, [](const QColor& c) {
                return c.green() - c.red() > 40 && c.green() - c.blue() > 40;
            });
        // A copied row needs more than a quarter of the row-height × width area. For example, with
        // height 20 and width 400 that is more than 2000 of the 4000 pixels in the left half. An
        // unmarked row needs none.
        QVERIFY2(copiato ? sfondo > riga.height() * larghezza / 4 : sfondo == 0,
                 qPrintable(voce->text()));
        QVERIFY2(copiato ? segno >= 8 : segno == 0, qPrintable(voce->text()));
    }

    // The same names in another server folder were never copied.
    APRI_FINESTRA(ribaPassive, finti_.Servizi_(remoto_.get()), server_.Host(),
                  QStringLiteral("750"), QStringLiteral("RIBAPASSIVE"));
    // Among these 5 entries is a BON0002.txt from another folder. None is marked, so a matching
    // name alone does not bring the mark.
    QCOMPARE(ribaPassive->ListOrigine->count(), 5);
    for (int i = 0; i < ribaPassive->ListOrigine->count(); ++i) {
        QVERIFY(!DelegatoDocumenti::Segnata(ribaPassive->ListOrigine->item(i)));
    }
}

void TestRegistroFinestra::registroNonScrivibileNonFermaLaCopia_data() {
    QTest::addColumn<bool>("cartellaAlPostoDelRegistro");
    QTest::addColumn<QString>("causa");
    // Both rows make the journal unwritable in different ways, each with its own cause in the
    // message.
    QTest::newRow("una cartella al posto del registro") << true << "al suo posto c'è una cartella";
    QTest::newRow("un file al posto della sua cartella")
        << false << "impossibile creare la cartella";
}

void TestRegistroFinestra::registroNonScrivibileNonFermaLaCopia() {
    QFETCH(bool, cartellaAlPostoDelRegistro);
    QFETCH(QString, causa);
    const QString registro = RegistroCopie::PercorsoPredefinito();
    if (cartellaAlPostoDelRegistro) {
        // A folder sits exactly where the journal file would be created.
        QVERIFY(QDir().mkpath(registro));
    } else {
        // A plain file sits where the journal's folder should be, so the folder cannot be created.
        Scrivi(QFileInfo(registro).path(), "un file");
    }
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    for (const QString& nome : {QStringLiteral("BON0001.txt"), QStringLiteral("BON0002.txt")}) {
        form->ListOrigine->findItems(nome, Qt::MatchExactly).first()->setSelected(true);
    }
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    // The transfer completes; one message after it says why the journal was not written.
    QCOMPARE(finti_.messaggi.mostrati.size(), 2);
    QCOMPARE(finti_.messaggi.mostrati.first(), QStringLiteral("Trasferimento completato"));
    const QString messaggio = finti_.messaggi.mostrati.last();
    QVERIFY2(messaggio.startsWith(QStringLiteral("Il registro delle copie (%1) non si è potuto "
                                                 "aggiornare: ")
                                      .arg(QDir::toNativeSeparators(registro))),
             qPrintable(messaggio));
    QVERIFY2(messaggio.contains(causa), qPrintable(messaggio));
    QVERIFY2(messaggio.endsWith(QStringLiteral("Le copie fatte sono comunque complete.")),
             qPrintable(messaggio));
    for (const QString& nome : {QStringLiteral("BON0001.txt"), QStringLiteral("BON0002.txt")}) {
        QCOMPARE(Leggi(Destinazione() + nome),
                 Leggi(server_.Fixture() + QStringLiteral("/DOCBON/750/240116/101500/") + nome));
    }
    // Hidden files are included too: only the two copies exist, and no partial or temporary file
    // is left behind.
    QCOMPARE(QDir(destinazione_->path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    // The next transfer says it again, once.
    finti_.messaggi.mostrati.clear();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    // A second transfer reports the failure again, once more rather than once per document.
    QCOMPARE(finti_.messaggi.mostrati.size(), 2);
}

void TestRegistroFinestra::registroSulDiscoPienoRestaUnFoglioValido() {
    if (server_.DiscoPiccolo().isEmpty()) {
        // The test needs a small mounted file system that can really be filled.
        QSKIP("nessun file system piccolo montato (serve root)");
    }
    // The journal on a small file system of its own, which fills up.
    const QString dati = server_.DiscoPiccolo() + QStringLiteral("/dati-registro");
    const QString riempimento = server_.DiscoPiccolo() + QStringLiteral("/riempimento");
    // The guard cleans up on any exit. The same removals just below clear anything a previous run
    // left behind.
    const auto pulisci = qScopeGuard([&] {
        QDir(dati).removeRecursively();
        QFile::remove(riempimento);
    });
    QDir(dati).removeRecursively();
    QFile::remove(riempimento);
    qputenv("XDG_DATA_HOME", QFile::encodeName(dati));
    // Asked for after XDG_DATA_HOME changes, so the journal lives on the small disk.
    const QString registro = RegistroCopie::PercorsoPredefinito();
    const qint64 blocco = QStorageInfo(server_.DiscoPiccolo()).blockSize();
    QVERIFY(blocco > 0);
    // Earlier copies, until the room left in the journal's last block of the disk is less than
    // a line: once the disk is full, the next line can be written only in part.
    int precedenti = 0;
    {
        RegistroCopie prima(registro);
        RigaRegistro riga;
        riga.quando = QDateTime(QDate(2024, 1, 15), QTime(8, 0));
        riga.server = server_.Host();
        riga.ditta = QStringLiteral("750");
        riga.modalita = QStringLiteral("Bonifici");
        riga.dimensione = 1;
        riga.modificaServer = riga.quando;
        riga.percorsoLocale = Destinazione() + QStringLiteral("prima.txt");
        // Lines are added until the file's last block is partly used with at most 100 bytes free.
        // For example, with a 4096-byte block, size 4010 leaves 86 bytes and stops the loop, while
        // size 4096 (remainder 0) continues. Aggiungi must return no error.
        do {
            riga.percorsoServer = QStringLiteral("/usr/orvena/prima/%1.txt").arg(++precedenti);
            QCOMPARE(prima.Aggiungi(riga).value_or(QString()), QString());
        } while (QFileInfo(registro).size() % blocco == 0 ||
                 blocco - QFileInfo(registro).size() % blocco > 100);
    }
    {
        // Unbuffered 64 KiB writes continue until one falls short, meaning the disk is full. Only
        // the free tail of the journal's last block remains.
        QFile pieno(riempimento);
        QVERIFY(pieno.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray pezzo(64 * 1024, 'r');
        while (pieno.write(pezzo) == pezzo.size()) {
        }
    }
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    form->ListOrigine->findItems(QStringLiteral("BON0001.txt"), Qt::MatchExactly)
        .first()
        ->setSelected(true);
    // The new line no longer fits in that tail, so the append fails partway through.
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    // The user hears of it as of any journal that cannot be written.
    QCOMPARE(finti_.messaggi.mostrati.size(), 2);
    QVERIFY2(finti_.messaggi.mostrati.last().contains(QStringLiteral("il disco è pieno")),
             qPrintable(finti_.messaggi.mostrati.last()));
    // Room again: the next copy's line follows the whole ones, and a spreadsheet reads them all.
    QVERIFY(QFile::remove(riempimento));
    finti_.messaggi.mostrati.clear();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    const QList<QStringList> foglio = RigheCsvPython({registro}).value(0);
    // The spreadsheet yields one row more than the journal reader, and every row has the full
    // column count, so no fragment from the failed append survives as a broken row.
    QVERIFY2(foglio.size() == precedenti + 2, qPrintable(foglio.value(0).join(QLatin1Char('|'))));
    for (const QStringList& celle : foglio) {
        QVERIFY2(celle.size() == colonneRegistro, qPrintable(celle.join(QLatin1Char('|'))));
    }
    // The sixth column of the last row is the server path of the copy made after room returned.
    QCOMPARE(foglio.last()[5], QStringLiteral("/usr/orvena/DOCBON/750/240116/101500/BON0001.txt"));
    // The earlier lines plus the last copy's line: the failed attempt left no line the reader
    // accepts.
    QCOMPARE(RigheDelRegistro().size(), precedenti + 1);
}

QTEST_MAIN(TestRegistroFinestra)
#include "test_registro_finestra.moc"
