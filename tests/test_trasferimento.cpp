// The transfer from the real server into a real destination folder, the destination's memory in
// real settings files, and the names that must never become a file.
#include "server/pc/FileParziale.h"
#include "server/ssh/RemoteHostSsh.h"
#include "supporto/AmbienteServer.h"
#include "supporto/ApriFinestra.h"
#include "supporto/Finti.h"
#include "transfer_window/Controlli.h"
#include "transfer_window/FormCopia.h"
#include "transfer_window/ProgressoTrasferimento.h"
#include "transfer_window/Servizi.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <fstream>
#include <memory>

namespace {

// Keeps the fetched paths that do not start with '/tmp/', in their order, so the checks see just
// the documents a transfer asked for.
QStringList Documenti(const QStringList& fetch) {
    QStringList documenti;
    for (const QString& percorso : fetch) {
        if (!percorso.startsWith(QLatin1String("/tmp/"))) {
            documenti << percorso;
        }
    }
    return documenti;
}

} // namespace

// Every test opens the transfer window against the real test server and copies into one shared
// destination folder; init puts the counters, fakes, saved settings and folder back to empty
// before each test.
class TestTrasferimento : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void treDiQuattroInOrdine();
    void nienteDaTrasferire_data();
    void nienteDaTrasferire();
    void fileOmonimoSostituito();
    void documentoMancanteAMeta();
    void copiaLibera_data();
    void copiaLibera();
    void copiaLiberaTestoSenzaSeparatoreNonRicopia();
    void ribaAttiveCopiaDocrib();
    void nomiPericolosiDallElenco_data();
    void nomiPericolosiDallElenco();
    void righeCheNonSonoVociNonSiMostrano();
    void memoriaDellaDestinazione();
    void annullaNelleBrowserConservaLaCartella();
    void valoreSenzaSeparatoreDaAltreVie();
    void annullaNellAvanzamento();
    void annullaTraMoltiDocumentiPiccoliDaLontano();
    void annullaDentroUnDocumentoDallaShell();

private:
    // The test server behind the delaying proxy; the window's remote host goes through it.
    std::unique_ptr<ProxyGuasti> ServerLontano();
    // Clicks the progress window's "Annulla" once it shows a label with that text.
    static void AnnullaQuando(QTimer& timer, const QString& documento, QString& etichetta);
    // The destination with a closing '/', the form in which the window shows and saves it.
    QString Destinazione() const { return destinazione_.path() + QLatin1Char('/'); }

    AmbienteServer server_;
    QTemporaryDir destinazione_;
    // reale_ reaches the server directly; lontano_ is made only by ServerLontano, through the
    // delaying proxy. remoto_ wraps one of them, records fetched paths and commands, and is
    // rebuilt before each test so the records start empty.
    std::unique_ptr<RemoteHostSsh> reale_;
    std::unique_ptr<RemoteHostSsh> lontano_;
    std::unique_ptr<RemoteHostContato> remoto_;
    // Fakes handed to the window through Servizi_: messaggi records each message shown, and
    // sceltaCartella answers folder choices from a queue and records each prompt.
    ServiziTest finti_;
};

void TestTrasferimento::initTestCase() {
    QVERIFY(server_.Prepara());
    reale_ = server_.RemoteHostReale();
    // A time folder whose listing holds names that a hostile server could send: ls writes a
    // newline inside a name as it is, so one file gives two lines.
    const std::string cartella =
        QFile::encodeName(server_.Fixture() + QStringLiteral("/DOCBON/780/240101/080000/"))
            .toStdString();
    QDir().mkpath(QString::fromStdString(cartella));
    // The std::string path keeps the encoded bytes, newline included: a file named 'innocuo',
    // newline, '..', and beside it a folder named 'altro' followed by a newline.
    std::ofstream(cartella + "innocuo\n..") << "x";
    QDir().mkpath(QString::fromStdString(cartella + "altro\n"));
    std::ofstream(cartella + "buono.txt") << "buono";
}

// Runs before every test function and data row: a fresh counting wrapper, no recorded messages or
// queued folders, no saved destinations, an empty destination folder, and the progress window's
// one-second delay, which annullaNellAvanzamento lowers to 0.
void TestTrasferimento::init() {
    remoto_ = std::make_unique<RemoteHostContato>(*reale_);
    finti_.messaggi.mostrati.clear();
    finti_.messaggi.allaChiusura = nullptr;
    finti_.sceltaCartella.risposte.clear();
    ArchivioUtente().clear();
    QDir(destinazione_.path()).removeRecursively();
    QDir().mkpath(destinazione_.path());
    ProgressoTrasferimento::millisecondiPrimaDiMostrare = 1000;
}

// Picking three documents in an order unlike the list's must still give one completion message,
// copy each byte for byte and leave no other file, hidden ones included.
void TestTrasferimento::treDiQuattroInOrdine() {
    ArchivioUtente().setValue(QStringLiteral("DirBonifici"), Destinazione());
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    SelezionaDocumenti(*form, {QStringLiteral("riepilogo"), QStringLiteral("BON0003.txt"),
                               QStringLiteral("BON0001.txt")});
    // Cleared after the window opens so only the transfer's fetches are compared.
    remoto_->fetchPercorsi.clear();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    // The server path is the mode's folder, the date and time, the entry; in list order.
    QCOMPARE(Documenti(remoto_->fetchPercorsi),
             (QStringList{"/usr/orvena/DOCBON/750/240116/101500/BON0003.txt",
                          "/usr/orvena/DOCBON/750/240116/101500/BON0001.txt",
                          "/usr/orvena/DOCBON/750/240116/101500/riepilogo"}));
    const QString sorgente = server_.Fixture() + QStringLiteral("/DOCBON/750/240116/101500/");
    for (const char* nome : {"BON0003.txt", "BON0001.txt", "riepilogo"}) {
        QCOMPARE(Leggi(Destinazione() + QLatin1String(nome)),
                 Leggi(sorgente + QLatin1String(nome)));
    }
    QCOMPARE(QDir(destinazione_.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    // The transfer leaves the lists and the selection as they were.
    QCOMPARE(form->ListOrigine->selectedItems().size(), 3);
    // The busy cursor is back to the arrow once the transfer ends.
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
}

// Two ways to have nothing to copy: a saved destination with no selection, or a selection with
// none saved; both give the same single message and fetch nothing.
void TestTrasferimento::nienteDaTrasferire_data() {
    QTest::addColumn<bool>("destinazione");
    QTest::addColumn<bool>("selezione");
    QTest::newRow("nessuna selezione") << true << false;
    QTest::newRow("nessuna destinazione salvata") << false << true;
}

void TestTrasferimento::nienteDaTrasferire() {
    QFETCH(bool, destinazione);
    QFETCH(bool, selezione);
    if (destinazione) {
        ArchivioUtente().setValue(QStringLiteral("DirBonifici"), Destinazione());
    }
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    if (selezione) {
        SelezionaDocumenti(*form, {QStringLiteral("BON0002.txt")});
    }
    remoto_->fetchPercorsi.clear();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati,
             QStringList{QStringLiteral("Nessun documento da trasferire")});
    QCOMPARE(Documenti(remoto_->fetchPercorsi), QStringList());
}

// The old local file is longer than the new one: the check shows it is replaced whole, with no
// tail of the old bytes left after the new ones.
void TestTrasferimento::fileOmonimoSostituito() {
    ArchivioUtente().setValue(QStringLiteral("DirRibaPas"), Destinazione());
    Scrivi(Destinazione() + QStringLiteral("BON0002.txt"),
           "vecchio contenuto, più lungo del nuovo");
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("RIBAPASSIVE"));
    SelezionaDocumenti(*form, {QStringLiteral("BON0002.txt")});
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    QCOMPARE(Leggi(Destinazione() + QStringLiteral("BON0002.txt")),
             QByteArray("0002 bonifico 98,40 EUR\r\n"));
}

// A selected document vanishes from the server between listing and transfer: the copy stops there
// with one message naming it, the reason and the count copied before, the next document is never
// fetched, and the old local copy of the vanished one is kept.
void TestTrasferimento::documentoMancanteAMeta() {
    ArchivioUtente().setValue(QStringLiteral("DirBonifici"), Destinazione());
    const QString mancante =
        server_.Fixture() + QStringLiteral("/DOCBON/750/240116/101500/BON0002.txt");
    const QByteArray originale = Leggi(mancante);
    Scrivi(Destinazione() + QStringLiteral("BON0002.txt"), "la copia di ieri");
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    SelezionaDocumenti(*form, {QStringLiteral("BON0003.txt"), QStringLiteral("BON0002.txt"),
                               QStringLiteral("BON0001.txt")});
    // Gone from the server after the listing.
    QFile::remove(mancante);
    remoto_->fetchPercorsi.clear();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    // Put back straight after the transfer, before any check that could return early, since the
    // server's files are shared with later tests.
    Scrivi(mancante, originale);
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    const QString messaggio = finti_.messaggi.mostrati.first();
    QVERIFY2(messaggio.contains(QStringLiteral("BON0002.txt")), qPrintable(messaggio));
    QVERIFY2(messaggio.contains(QStringLiteral("il file non esiste")), qPrintable(messaggio));
    QVERIFY2(messaggio.contains(QStringLiteral("copiati prima: 1")), qPrintable(messaggio));
    QCOMPARE(Documenti(remoto_->fetchPercorsi).size(), 2); // the third is not tried
    QVERIFY(QFile::exists(Destinazione() + QStringLiteral("BON0003.txt")));
    QVERIFY(!QFile::exists(Destinazione() + QStringLiteral("BON0001.txt")));
    QCOMPARE(Leggi(Destinazione() + QStringLiteral("BON0002.txt")), QByteArray("la copia di ieri"));
    // The new BON0003.txt and the kept BON0002.txt, and no temporary file.
    QCOMPARE(QDir(destinazione_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
}

// Each row is the text typed as the source: an existing file is copied under its last name part, a
// missing one or a folder holding several entries gets its own message before 'Nessun documento da
// trasferire', and empty text or a closing '/' names nothing.
void TestTrasferimento::copiaLibera_data() {
    QTest::addColumn<QString>("testo");
    QTest::addColumn<QStringList>("messaggi");
    QTest::addColumn<QString>("copiato");
    QTest::newRow("file esistente")
        << "/usr/orvena/tmp/docrib" << QStringList{QStringLiteral("Trasferimento completato")}
        << "docrib";
    QTest::newRow("file mancante") << "/usr/orvena/tmp/manca"
                                   << QStringList{QStringLiteral("File su Orvena non trovato"),
                                                  QStringLiteral("Nessun documento da trasferire")}
                                   << "";
    QTest::newRow("cartella con più voci")
        << "/usr/orvena/DOCBON/750"
        << QStringList{QStringLiteral("Nessun File da cercare su Orvena"),
                       QStringLiteral("Nessun documento da trasferire")}
        << "";
    QTest::newRow("testo vuoto") << ""
                                 << QStringList{QStringLiteral("Nessun documento da trasferire")}
                                 << "";
    QTest::newRow("separatore alla fine")
        << "/usr/orvena/tmp/" << QStringList{QStringLiteral("Nessun documento da trasferire")}
        << "";
}

void TestTrasferimento::copiaLibera() {
    QFETCH(QString, testo);
    QFETCH(QString, copiato);
    ArchivioUtente().setValue(QStringLiteral("DirCopiaLibera"), Destinazione());
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("COPIALIBERA"));
    // keyClicks types the text key by key, as a user would.
    QTest::keyClicks(form->TextOrigine, testo);
    remoto_->fetchPercorsi.clear();
    remoto_->comandi = 0;
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QTEST(finti_.messaggi.mostrati, "messaggi");
    const QStringList presenti = QDir(destinazione_.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(presenti, copiato.isEmpty() ? QStringList() : QStringList{copiato});
    if (testo.isEmpty() || testo.endsWith(QLatin1Char('/'))) {
        QCOMPARE(remoto_->comandi, 0); // nothing named, nothing asked of the server
    }
}

// The first copy shows the path works; removing its result makes any repeat of it visible in the
// last check.
void TestTrasferimento::copiaLiberaTestoSenzaSeparatoreNonRicopia() {
    ArchivioUtente().setValue(QStringLiteral("DirCopiaLibera"), Destinazione());
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("COPIALIBERA"));
    QTest::keyClicks(form->TextOrigine, QStringLiteral("/usr/orvena/tmp/docrib"));
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    QFile::remove(Destinazione() + QStringLiteral("docrib"));
    // A name without any separator names no file: the earlier one is not copied again.
    form->TextOrigine->clear();
    QTest::keyClicks(form->TextOrigine, QStringLiteral("bon.txt"));
    remoto_->fetchPercorsi.clear();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati.last(), QStringLiteral("Nessun documento da trasferire"));
    QCOMPARE(remoto_->fetchPercorsi, QStringList());
    QVERIFY(!QFile::exists(Destinazione() + QStringLiteral("docrib")));
}

// Riba attive needs no selection: the click alone fetches one fixed server document, copied as it
// is.
void TestTrasferimento::ribaAttiveCopiaDocrib() {
    ArchivioUtente().setValue(QStringLiteral("DirRibaAtt"), Destinazione());
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("RIBAATTIVE"));
    remoto_->fetchPercorsi.clear();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    QCOMPARE(Documenti(remoto_->fetchPercorsi),
             QStringList{QStringLiteral("/usr/orvena/tmp/docrib")});
    QCOMPARE(Leggi(Destinazione() + QStringLiteral("docrib")),
             QByteArray("tracciato riba attive\r\n"));
}

// The ditta column picks the setup: 'RP' means riba passive with company 750, any other value is
// used as the company under BONIFICI. The entry must be refused with a message naming it and the
// reason.
void TestTrasferimento::nomiPericolosiDallElenco_data() {
    QTest::addColumn<QString>("ditta");
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("sottocartella") << "RP"
                                   << "allegati/"
                                   << "è una cartella";
}

void TestTrasferimento::nomiPericolosiDallElenco() {
    QFETCH(QString, ditta);
    QFETCH(QString, nome);
    QFETCH(QString, motivo);
    const bool ribaPassive = ditta == QLatin1String("RP");
    ArchivioUtente().setValue(
        ribaPassive ? QStringLiteral("DirRibaPas") : QStringLiteral("DirBonifici"), Destinazione());
    // The window is built by hand: its three fields are set before CaricaFinestra, which fills the
    // list from them.
    auto form = std::make_unique<FormCopia>(finti_.Servizi_(remoto_.get()));
    form->HostIP = server_.Host();
    form->CodiceDitta = ribaPassive ? QStringLiteral("750") : ditta;
    form->FormOpzione = ribaPassive ? QStringLiteral("RIBAPASSIVE") : QStringLiteral("BONIFICI");
    form->CaricaFinestra();
    SelezionaDocumenti(*form, {nome});
    remoto_->fetchPercorsi.clear();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    QVERIFY2(finti_.messaggi.mostrati.first().contains(nome),
             qPrintable(finti_.messaggi.mostrati.first()));
    QVERIFY2(finti_.messaggi.mostrati.first().contains(motivo),
             qPrintable(finti_.messaggi.mostrati.first()));
    QCOMPARE(Documenti(remoto_->fetchPercorsi), QStringList());
    // All entries with hidden ones, not just files: no folder or file of any kind was made.
    QCOMPARE(QDir(destinazione_.path())
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    // Nor was anything written outside the destination.
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/intruso")));
}

void TestTrasferimento::righeCheNonSonoVociNonSiMostrano() {
    // Names with a line end in them leave ".." and "/" on lines of their own: no document
    // shows them, the rest of the folder does.
    ArchivioUtente().setValue(QStringLiteral("DirBonifici"), Destinazione());
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("780"),
                  QStringLiteral("BONIFICI"));
    QStringList voci;
    for (int i = 0; i < form->ListOrigine->count(); ++i) {
        voci << form->ListOrigine->item(i)->text();
    }
    QVERIFY2(!voci.contains(QStringLiteral("..")) && !voci.contains(QStringLiteral("/")),
             qPrintable(voci.join(QLatin1Char(','))));
    QVERIFY2(voci.contains(QStringLiteral("buono.txt")), qPrintable(voci.join(QLatin1Char(','))));
    QCOMPARE(finti_.messaggi.mostrati, QStringList());
}

// A folder chosen through the browser is shown and saved for the current mode only; the fake
// browser returns the queued path, here without a closing separator.
void TestTrasferimento::memoriaDellaDestinazione() {
    finti_.sceltaCartella.risposte = {destinazione_.path()};
    {
        // The inner block destroys this window before the saved settings are read and a new one
        // opened.
        APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                      QStringLiteral("BONIFICI"));
        QVERIFY(form->LabelDestinazione->text().isEmpty());
        QTest::mouseClick(form->PicRicerca, Qt::LeftButton);
        // One closing separator, the platform's own.
        QCOMPARE(form->LabelDestinazione->text(), Destinazione());
        QCOMPARE(finti_.sceltaCartella.inviti,
                 QStringList{QStringLiteral("Seleziona la cartella di destinazione.")});
        // Each mode has its own folder.
        QTest::mouseClick(form->OptRibaPassive, Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(form->LabelDestinazione->text().isEmpty());
        QTest::mouseClick(form->OptCopiaLibera, Qt::LeftButton, {}, QPoint(4, 4));
        QVERIFY(form->LabelDestinazione->text().isEmpty());
    }
    QCOMPARE(ArchivioUtente().value(QStringLiteral("DirBonifici")).toString(), Destinazione());
    // Switching to other modes saved nothing for them.
    QVERIFY(!ArchivioUtente().contains(QStringLiteral("DirRibaPas")));
    // The next start in the same mode shows it at once.
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    QCOMPARE(form->LabelDestinazione->text(), Destinazione());
    // The label is a way to the browser as well; a root folder gets no second separator.
    finti_.sceltaCartella.risposte = {QStringLiteral("/")};
    QTest::mouseClick(form->LabelDestinazione, Qt::LeftButton);
    QCOMPARE(form->LabelDestinazione->text(), QStringLiteral("/"));
    QCOMPARE(ArchivioUtente().value(QStringLiteral("DirBonifici")).toString(), QStringLiteral("/"));
}

// With no answer queued the fake browser cancels; the shown and saved folder must stay as they
// were.
void TestTrasferimento::annullaNelleBrowserConservaLaCartella() {
    ArchivioUtente().setValue(QStringLiteral("DirRibaAtt"), Destinazione());
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("RIBAATTIVE"));
    QTest::mouseClick(form->PicRicerca, Qt::LeftButton); // cancel
    QCOMPARE(form->LabelDestinazione->text(), Destinazione());
    QCOMPARE(ArchivioUtente().value(QStringLiteral("DirRibaAtt")).toString(), Destinazione());
    // Cancelling with nothing saved writes the empty text.
    QTest::mouseClick(form->OptCopiaLibera, Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseClick(form->PicRicerca, Qt::LeftButton);
    QVERIFY(form->LabelDestinazione->text().isEmpty());
    QVERIFY(ArchivioUtente().contains(QStringLiteral("DirCopiaLibera")));
    QCOMPARE(ArchivioUtente().value(QStringLiteral("DirCopiaLibera")).toString(), QString());
}

// A saved value without the closing separator, written here straight into the settings.
void TestTrasferimento::valoreSenzaSeparatoreDaAltreVie() {
    ArchivioUtente().setValue(QStringLiteral("DirBonifici"), destinazione_.path());
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    // Read with its closing separator: the documents land inside the folder, not beside it.
    QCOMPARE(form->LabelDestinazione->text(), Destinazione());
    QCOMPARE(form->StatoCartellaDestinazione(), Destinazione());
    SelezionaDocumenti(*form, {QStringLiteral("BON0003.txt")});
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati.last(), QStringLiteral("Trasferimento completato"));
    QVERIFY(QFile::exists(Destinazione() + QStringLiteral("BON0003.txt")));
    // The path without separator plus the name is a sibling of the folder, which must not appear.
    QVERIFY(!QFile::exists(destinazione_.path() + QStringLiteral("BON0003.txt")));
    // Cancelling the browser writes the shown value back, now with its separator.
    QTest::mouseClick(form->PicRicerca, Qt::LeftButton); // cancel
    QCOMPARE(ArchivioUtente().value(QStringLiteral("DirBonifici")).toString(), Destinazione());
    QCOMPARE(form->LabelDestinazione->text(), Destinazione());
}

// A 48 MiB document is large enough to still be copying when the cancel lands; the progress window
// must be window-modal and show '2 di 2' for it, and the cancel must keep the old grande.bin and
// the finished piccolo.txt and leave no temporary file.
void TestTrasferimento::annullaNellAvanzamento() {
    Scrivi(server_.Fixture() + QStringLiteral("/RIBPAS/790/240101/080000/grande.bin"),
           QByteArray(48 * 1024 * 1024, 'g'));
    Scrivi(server_.Fixture() + QStringLiteral("/RIBPAS/790/240101/080000/piccolo.txt"), "p");
    ArchivioUtente().setValue(QStringLiteral("DirRibaPas"), Destinazione());
    Scrivi(Destinazione() + QStringLiteral("grande.bin"), "versione di prima");
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("790"),
                  QStringLiteral("RIBAPASSIVE"));
    SelezionaDocumenti(*form, {QStringLiteral("piccolo.txt"), QStringLiteral("grande.bin")});
    // Shows the progress window at once instead of after a second.
    ProgressoTrasferimento::millisecondiPrimaDiMostrare = 0;
    QString etichetta;
    QTimer annulla;
    QObject::connect(&annulla, &QTimer::timeout, [&] {
        auto* dialogo = form->findChild<QProgressDialog*>();
        if (dialogo && dialogo->isVisible() &&
            dialogo->labelText().contains(QLatin1String("grande"))) {
            etichetta = dialogo->labelText();
            QCOMPARE(dialogo->windowModality(), Qt::WindowModal);
            auto* pulsante = dialogo->findChild<QPushButton*>();
            QVERIFY(pulsante);
            QTest::mouseClick(pulsante, Qt::LeftButton);
            annulla.stop();
        }
    });
    // A 0 ms timer fires on every pass of the event loop, which runs only while the click's
    // transfer processes events, so it reaches the dialog during the copy.
    annulla.start(0);
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QVERIFY2(etichetta.contains(QStringLiteral("2 di 2")), qPrintable(etichetta));
    QCOMPARE(finti_.messaggi.mostrati,
             QStringList{QStringLiteral("Trasferimento annullato: 1 documento copiato su 2")});
    QCOMPARE(Leggi(Destinazione() + QStringLiteral("grande.bin")), QByteArray("versione di prima"));
    QCOMPARE(Leggi(Destinazione() + QStringLiteral("piccolo.txt")), QByteArray("p"));
    for (const QString& nome : QDir(destinazione_.path()).entryList(QDir::Files | QDir::Hidden)) {
        QVERIFY2(!FileParziale::EUnTemporaneo(nome), qPrintable(nome));
    }
}

// Puts the proxy in front of the server's port, hands its port to AggiungiPorta with the server's
// SSH folder, sets a 10 ms delay, and rebuilds remoto_ around a new real host. The caller keeps
// the returned proxy alive for as long as it is used.
std::unique_ptr<ProxyGuasti> TestTrasferimento::ServerLontano() {
    // 10 ms each way: far enough that small documents come through the server's shell, one
    // round trip each.
    auto proxy = std::make_unique<ProxyGuasti>(server_.Porta());
    // QVERIFY returns with no value on failure, so it sits in a lambda called at once inside this
    // pointer-returning function; a failure returns only from the lambda.
    [&] { QVERIFY(!proxy->Porta().isEmpty()); }();
    server_.AggiungiPorta(server_.CartellaSsh(), proxy->Porta());
    proxy->Comando(QStringLiteral("ritarda 10"));
    lontano_ = server_.RemoteHostReale();
    remoto_ = std::make_unique<RemoteHostContato>(*lontano_);
    return proxy;
}

// Each tick looks at every top-level window, as the progress dialog may be one itself or a child
// of another, and clicks its 'Annulla' once the label contains the text; the timer then stops, so
// only one click is made. The timer and label are captured by reference and must outlive it.
void TestTrasferimento::AnnullaQuando(QTimer& timer, const QString& documento, QString& etichetta) {
    QObject::connect(&timer, &QTimer::timeout, [&timer, documento, &etichetta] {
        for (QWidget* finestra : QApplication::topLevelWidgets()) {
            auto* dialogo = qobject_cast<QProgressDialog*>(finestra);
            if (!dialogo) {
                dialogo = finestra->findChild<QProgressDialog*>();
            }
            if (dialogo && dialogo->isVisible() && dialogo->labelText().contains(documento)) {
                etichetta = dialogo->labelText();
                auto* pulsante = dialogo->findChild<QPushButton*>();
                // Inside the lambda these checks return only from the lambda.
                QVERIFY(pulsante);
                QCOMPARE(pulsante->text(), QStringLiteral("Annulla"));
                QTest::mouseClick(pulsante, Qt::LeftButton);
                timer.stop();
                return;
            }
        }
    });
    timer.start(0);
}

// Three hundred 5 KiB documents fetched through the delaying proxy and cancelled once the progress
// label shows the total of 300.
void TestTrasferimento::annullaTraMoltiDocumentiPiccoliDaLontano() {
    const QString cartella = server_.Fixture() + QStringLiteral("/DOCBON/850/240101/080000/");
    // The server's tree is shared with the other tests: this company goes with the test.
    const auto pulizia = qScopeGuard(
        [&] { QDir(server_.Fixture() + QStringLiteral("/DOCBON/850")).removeRecursively(); });
    for (int i = 0; i < 300; ++i) {
        // Names run from doc000.txt to doc299.txt, zero-padded to three digits; document 7 is
        // 'doc007.txt', filled with 'h' since 'a' + 7 % 26 is 'h'.
        Scrivi(cartella + QStringLiteral("doc%1.txt").arg(i, 3, 10, QLatin1Char('0')),
               QByteArray(5 * 1024, static_cast<char>('a' + i % 26)));
    }
    ArchivioUtente().setValue(QStringLiteral("DirBonifici"), Destinazione());
    const auto proxy = ServerLontano();
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()),
                  QStringLiteral("root@127.0.0.1:") + proxy->Porta(), QStringLiteral("850"),
                  QStringLiteral("BONIFICI"));
    QCOMPARE(form->ListOrigine->count(), 300);
    form->ListOrigine->selectAll();
    remoto_->fetchPercorsi.clear();
    QElapsedTimer tempo;
    qint64 comparso = -1;
    QString etichetta;
    QTimer annulla;
    // This second handler runs after AnnullaQuando's in the same tick, since slots run in
    // connection order, so it notes the time of the tick that clicked even though the timer was
    // just stopped.
    AnnullaQuando(annulla, QStringLiteral("di 300"), etichetta);
    QObject::connect(&annulla, &QTimer::timeout, [&] {
        if (comparso < 0 && !etichetta.isEmpty()) {
            comparso = tempo.elapsed();
        }
    });
    tempo.start();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    // Taken once the click returns, that is when the transfer has ended.
    const qint64 fine = tempo.elapsed();
    qInfo("avanzamento comparso dopo %lld ms, trasferimento finito dopo %lld ms", comparso, fine);
    // No document lasts a second, yet the window shows after about a second of the transfer,
    // with the count of documents and the bytes.
    QVERIFY2(comparso >= 1000 && comparso < 2500, qPrintable(QString::number(comparso)));
    QVERIFY2(etichetta.contains(QStringLiteral("Documenti copiati: ")), qPrintable(etichetta));
    // How much arrived depends on the link's speed: an Italian figure ("1.000,0 KB" just under
    // a megabyte) with its unit, whichever it is.
    const QRegularExpression ricevuti(
        QStringLiteral("ricevuti \\d{1,3}(\\.\\d{3})*(,\\d)? (byte|KB|MB)$"));
    QVERIFY2(ricevuti.match(etichetta).hasMatch(), qPrintable(etichetta));
    // The cancel stops the transfer at once, between two documents or inside one.
    QVERIFY2(fine - comparso < 1000, qPrintable(QString::number(fine - comparso)));
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    const QRegularExpressionMatch esito =
        QRegularExpression(
            QStringLiteral("^Trasferimento annullato: (\\d+) documenti copiati su 300$"))
            .match(finti_.messaggi.mostrati.first());
    QVERIFY2(esito.hasMatch(), qPrintable(finti_.messaggi.mostrati.first()));
    const int copiati = esito.captured(1).toInt();
    QVERIFY2(copiati > 0 && copiati < 300, qPrintable(QString::number(copiati)));
    // At most one fetch past the counted ones: the document in progress at the cancel.
    QVERIFY(Documenti(remoto_->fetchPercorsi).size() <= copiati + 1);
    // Exactly the documents that it counts are there, whole; nothing half-written.
    const QStringList presenti = QDir(destinazione_.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(presenti.size(), copiati);
    for (const QString& nome : presenti) {
        QVERIFY2(!FileParziale::EUnTemporaneo(nome), qPrintable(nome));
        QCOMPARE(Leggi(Destinazione() + nome), Leggi(cartella + nome));
    }
}

// Cancelling inside a stalled document must finish within 5 s, keep the first document and the old
// second one, and leave the connection usable for a full retry.
void TestTrasferimento::annullaDentroUnDocumentoDallaShell() {
    const QString cartella = server_.Fixture() + QStringLiteral("/DOCBON/860/240101/080000/");
    const auto pulizia = qScopeGuard(
        [&] { QDir(server_.Fixture() + QStringLiteral("/DOCBON/860")).removeRecursively(); });
    Scrivi(cartella + QStringLiteral("a-primo.txt"), QByteArray(5 * 1024, 'p'));
    Scrivi(cartella + QStringLiteral("b-secondo.bin"), QByteArray(800 * 1024, 's'));
    ArchivioUtente().setValue(QStringLiteral("DirBonifici"), Destinazione());
    // The old version must survive the cancelled copy.
    Scrivi(Destinazione() + QStringLiteral("b-secondo.bin"), "versione di prima");
    const auto proxy = ServerLontano();
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()),
                  QStringLiteral("root@127.0.0.1:") + proxy->Porta(), QStringLiteral("860"),
                  QStringLiteral("BONIFICI"));
    form->ListOrigine->selectAll();
    // The second document, small enough for the shell, stops coming about half-way: only the
    // cancel can end the wait before the connection's own limit of 30 s.
    proxy->Comando(QStringLiteral("blocca_dopo 400000"));
    QString etichetta;
    QTimer annulla;
    AnnullaQuando(annulla, QStringLiteral("b-secondo.bin"), etichetta);
    QElapsedTimer tempo;
    tempo.start();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    qInfo("annullato dentro il documento in %lld ms", tempo.elapsed());
    // Far below the 30 s the connection would wait on its own.
    QVERIFY2(tempo.elapsed() < 5000, qPrintable(QString::number(tempo.elapsed())));
    QVERIFY2(etichetta.contains(QStringLiteral("(2 di 2)")), qPrintable(etichetta));
    QCOMPARE(finti_.messaggi.mostrati,
             QStringList{QStringLiteral("Trasferimento annullato: 1 documento copiato su 2")});
    QCOMPARE(Leggi(Destinazione() + QStringLiteral("a-primo.txt")), QByteArray(5 * 1024, 'p'));
    QCOMPARE(Leggi(Destinazione() + QStringLiteral("b-secondo.bin")),
             QByteArray("versione di prima"));
    // a-primo.txt and the old b-secondo.bin, and no temporary.
    QCOMPARE(QDir(destinazione_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // The server moves again: the same connection serves the next transfer whole.
    proxy->Comando(QStringLiteral("sblocca"));
    finti_.messaggi.mostrati.clear();
    // The same selection again: both documents are copied anew, the second now whole, still two
    // files in the folder.
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    QCOMPARE(Leggi(Destinazione() + QStringLiteral("b-secondo.bin")), QByteArray(800 * 1024, 's'));
    QCOMPARE(QDir(destinazione_.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// With widgets in use, QTEST_MAIN builds a QApplication, which the windows need.
QTEST_MAIN(TestTrasferimento)
#include "test_trasferimento.moc"
