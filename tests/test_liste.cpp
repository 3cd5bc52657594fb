// The date, time and document lists filled from the real server, and how a server that cannot
// be reached is told to the user.
#include "server/pc/LocalWorkspace.h"
#include "server/ssh/RemoteHostSsh.h"
#include "supporto/AmbienteServer.h"
#include "supporto/ApriFinestra.h"
#include "supporto/Finti.h"
#include "transfer_window/Controlli.h"
#include "transfer_window/FormCopia.h"
#include "transfer_window/Servizi.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSettings>
#include <QTcpServer>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

// Entries in display order, so the tests compare order as well as content.
QStringList Voci(const QComboBox* elenco) {
    QStringList voci;
    for (int i = 0; i < elenco->count(); ++i) {
        voci << elenco->itemText(i);
    }
    return voci;
}

QStringList Voci(const QListWidget* elenco) {
    QStringList voci;
    for (int i = 0; i < elenco->count(); ++i) {
        voci << elenco->item(i)->text();
    }
    return voci;
}

// Any name other than "Data" gives the time label.
QLabel* Etichetta(FormCopia& form, const QString& nome) {
    return nome == QLatin1String("Data") ? form.LabelDataOrigine : form.LabelOraOrigine;
}

// Hidden files are included, so a leftover temporary file of either kind fails the tests that
// expect an empty folder.
QStringList FileDiLavoro() {
    return QDir(LocalWorkspace::WorkFolder()).entryList(QDir::Files | QDir::Hidden);
}

// sync writes the value at once, so the form sees it the next time it reads the settings.
void ScriviDestinazione(const QString& chiave, const QString& valore) {
    QSettings archivio = ArchivioUtente();
    archivio.setValue(chiave, valore);
    archivio.sync();
}

} // namespace

// Talks to a real SSH server prepared once for the whole run; each test builds its own window.
class TestListe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void primaVisualizzazione();
    void sessantaDateMostranoLeUltimeCinquanta();
    void dataSenzaOreLasciaIDocumenti();
    void dimensioniEPosizioneDellElenco_data();
    void dimensioniEPosizioneDellElenco();
    void sottocartellaConLaBarra();
    void nuovaOraPerdeLaSelezione();
    void aggiornaDestinazioneConUnaSolaSelezione();
    void verificaDellaCopiaLibera_data();
    void verificaDellaCopiaLibera();
    void copiaLiberaSenzaNomeNonChiamaIlServer();
    void conteggioDellaPrimaVisualizzazione();
    void serverIrraggiungibileUnMessaggioPerAzione();
    void chiaveRifiutataUnMessaggioPerAzione();
    void chiaveSconosciutaNonAccettataNessunMessaggio();
    void clicSullEtichettaDellAreaAttivaNonFaNulla_data();
    void clicSullEtichettaDellAreaAttivaNonFaNulla();
    void clicSullEtichettaDellAreaSpentaCambiaArea_data();
    void clicSullEtichettaDellAreaSpentaCambiaArea();
    void copiaLiberaSenzaServerUnSoloMessaggio_data();
    void copiaLiberaSenzaServerUnSoloMessaggio();

private:
    // Prepared in initTestCase and shared by every test, with the fixture folders added there.
    AmbienteServer server_;
    // The real remote host, which RemoteHostContato wraps in the tests that count commands and
    // fetches.
    std::unique_ptr<RemoteHostSsh> remoto_;
    // Records the messages shown and the clock reads; init clears the messages before each test.
    ServiziTest finti_;
};

void TestListe::initTestCase() {
    QVERIFY(server_.Prepara());
    remoto_ = server_.RemoteHostReale();
    // Folder names are yyMMdd dates holding HHmmss time folders: 1 January 2024 becomes 240101,
    // with 080000 inside it.
    const QString docbon = server_.Fixture() + QStringLiteral("/DOCBON/");
    // Company 760: 60 date folders, 1 January to 29 February 2024.
    QDate giorno(2024, 1, 1);
    // 2024 is a leap year: 31 January days plus 29 February days make the 60 folders, the last
    // being 240229.
    for (int i = 0; i < 60; ++i, giorno = giorno.addDays(1)) {
        QDir().mkpath(docbon + QStringLiteral("760/") + giorno.toString(QStringLiteral("yyMMdd")) +
                      QStringLiteral("/080000"));
    }
    // Company 770: time folders with none, one and two documents.
    QDir().mkpath(docbon + QStringLiteral("770/240103/080000"));
    // Shown latest first, so index 0 is 03/01/24 with no document, index 1 is 02/01/24 with one
    // and index 2 is 01/01/24 with two; dimensioniEPosizioneDellElenco_data relies on this.
    Scrivi(docbon + QStringLiteral("770/240102/080000/unico.txt"), "documento\r\n");
    Scrivi(docbon + QStringLiteral("770/240101/080000/a.txt"), "documento\r\n");
    Scrivi(docbon + QStringLiteral("770/240101/080000/b.txt"), "documento\r\n");
    // Free-copy cases.
    Scrivi(server_.Fixture() + QStringLiteral("/libera/uno/solo.txt"), "documento\r\n");
    QDir().mkpath(server_.Fixture() + QStringLiteral("/libera/vuota"));
}

// Clearing the user settings leaves no saved destination, so a transfer stops after its checks
// unless a test writes one.
void TestListe::init() {
    finti_.messaggi.mostrati.clear();
    ArchivioUtente().clear();
}

// Folder 240116 is shown as 16/01/24 and folder 101500 as 10:15:00; the latest date and time are
// preselected.
void TestListe::primaVisualizzazione() {
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    // Only the folders, the latest first; the files beside them never show.
    QCOMPARE(Voci(form->ComboDirOrvenaData), (QStringList{"16/01/24", "15/01/24", "31/12/23"}));
    QCOMPARE(form->ComboDirOrvenaData->currentIndex(), 0);
    QCOMPARE(Voci(form->ComboDirOrvenaOra), (QStringList{"10:15:00", "09:30:00"}));
    QCOMPARE(form->ComboDirOrvenaOra->currentIndex(), 0);
    QCOMPARE(Voci(form->ListOrigine),
             (QStringList{"BON0003.txt", "BON0002.txt", "BON0001.txt", "riepilogo"}));
    // The source folder joins the chosen date and time folder names, each followed by a slash.
    QCOMPARE(form->StatoCartellaOrigine(), QStringLiteral("240116/101500/"));
    QVERIFY(finti_.messaggi.mostrati.isEmpty());
    QCOMPARE(FileDiLavoro(), QStringList());
    remoto_->RunCommand(server_.Host(), QStringLiteral("true")); // the removals have run
    QCOMPARE(server_.FileInTmp(), QStringList());

    // A user's choice of another date refreshes the times, and with them the documents.
    form->ComboDirOrvenaData->setCurrentIndex(1);
    QCOMPARE(Voci(form->ComboDirOrvenaOra), QStringList{"09:30:00"});
    QCOMPARE(Voci(form->ListOrigine), QStringList{"BON0050.txt"});
    QCOMPARE(form->StatoCartellaOrigine(), QStringLiteral("240115/093000/"));
    QCOMPARE(FileDiLavoro(), QStringList());
}

// Only the 50 latest dates are kept: of 60 folders, the 10 oldest (1 to 10 January) are dropped,
// so the list ends at 11/01/24.
void TestListe::sessantaDateMostranoLeUltimeCinquanta() {
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("760"),
                  QStringLiteral("BONIFICI"));
    const QStringList date = Voci(form->ComboDirOrvenaData);
    QCOMPARE(date.size(), 50);
    QCOMPARE(date.first(), QStringLiteral("29/02/24"));
    QCOMPARE(date.last(), QStringLiteral("11/01/24"));
}

// Choosing a date with no time folder empties the time list but leaves the documents of the
// earlier choice in place.
void TestListe::dataSenzaOreLasciaIDocumenti() {
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("RIBAPASSIVE"));
    const QStringList prima = Voci(form->ListOrigine);
    QVERIFY(!prima.isEmpty());
    form->ComboDirOrvenaData->setCurrentIndex(2); // 31/12/23: no time folder
    QCOMPARE(form->ComboDirOrvenaOra->count(), 0);
    QCOMPARE(form->ComboDirOrvenaOra->currentIndex(), -1);
    QCOMPARE(Voci(form->ListOrigine), prima);
    QVERIFY(finti_.messaggi.mostrati.isEmpty());
}

// Per row: the date index chosen, the entries expected, the list's rectangle in twips and the file
// preselected, if any.
void TestListe::dimensioniEPosizioneDellElenco_data() {
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("voci");
    QTest::addColumn<QRect>("twip");
    QTest::addColumn<QString>("fileOrigine");
    // Company 770: 03/01/24 has no document, 02/01/24 one, 01/01/24 two.
    QTest::newRow("nessun documento") << 0 << 0 << QRect(4185, 45, 2445, 30) << "";
    // One document: 135 and 240 twips become y 9 and height 16 pixels, and that single file is
    // preselected.
    QTest::newRow("un documento") << 1 << 1 << QRect(4185, 135, 2445, 240) << "unico.txt";
    // Two documents: 4185, 45, 2445 and 450 twips give the designed 279, 3, 163 and 30 pixels.
    QTest::newRow("due documenti") << 2 << 2 << QRect(4185, 45, 2445, 450) << "";
}

void TestListe::dimensioniEPosizioneDellElenco() {
    QFETCH(int, data);
    QFETCH(int, voci);
    QFETCH(QRect, twip);
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("770"),
                  QStringLiteral("BONIFICI"));
    // Index 0 is what the opening already chose; QComboBox emits no change when the index is set
    // to its current value.
    if (form->ComboDirOrvenaData->currentIndex() != data) {
        form->ComboDirOrvenaData->setCurrentIndex(data);
    }
    QCOMPARE(form->ListOrigine->count(), voci);
    QCOMPARE(form->ListOrigine->geometry(),
             RettangoloTwip(twip.x(), twip.y(), twip.width(), twip.height()));
    QTEST(form->StatoFileOrigine(), "fileOrigine");
    // Only a single document is selected automatically; with none or two, nothing is selected.
    QCOMPARE(form->ListOrigine->selectedItems().size(), voci == 1 ? 1 : 0);
}

// A subfolder shows in the document list with a trailing slash.
void TestListe::sottocartellaConLaBarra() {
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("RIBAPASSIVE"));
    QVERIFY(Voci(form->ListOrigine).contains(QStringLiteral("allegati/")));
}

// A new time reloads the list, and a selection made in the old list does not carry over.
void TestListe::nuovaOraPerdeLaSelezione() {
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    QTest::mouseClick(form->ListOrigine->viewport(), Qt::LeftButton, {},
                      form->ListOrigine->visualItemRect(form->ListOrigine->item(0)).center());
    QCOMPARE(form->ListOrigine->selectedItems().size(), 1);
    form->ComboDirOrvenaOra->setCurrentIndex(1);
    QCOMPARE(Voci(form->ListOrigine), (QStringList{"BON0101.txt", "BON0100.txt"}));
    QCOMPARE(form->ListOrigine->selectedItems().size(), 0);
}

void TestListe::aggiornaDestinazioneConUnaSolaSelezione() {
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    QListWidget* elenco = form->ListOrigine;
    // The list is small as designed: make room so that the test can click every entry.
    elenco->setGeometry(RettangoloTwip(4185, 45, 2445, 1200));
    // The entry is scrolled into view first, because visualItemRect of a hidden entry would send
    // the click outside the list.
    const auto clic = [&](int i) {
        elenco->scrollToItem(elenco->item(i));
        QTest::mouseClick(elenco->viewport(), Qt::LeftButton, {},
                          elenco->visualItemRect(elenco->item(i)).center());
    };
    // The destination is read afresh each time the refresh runs: the label shows it.
    ScriviDestinazione(QStringLiteral("DirBonifici"), QStringLiteral("/primo/"));
    clic(0);
    QCOMPARE(form->LabelDestinazione->text(), QStringLiteral("/primo/"));
    ScriviDestinazione(QStringLiteral("DirBonifici"), QStringLiteral("/secondo/"));
    clic(1); // two selected: no refresh
    QCOMPARE(form->LabelDestinazione->text(), QStringLiteral("/primo/"));
    clic(0); // deselects the first: one selected again
    QCOMPARE(form->LabelDestinazione->text(), QStringLiteral("/secondo/"));
    // The keyboard changes the selection as the mouse does.
    ScriviDestinazione(QStringLiteral("DirBonifici"), QStringLiteral("/terzo/"));
    elenco->setFocus();
    // NoUpdate moves the current row without touching the selection, so Space toggles entry 1,
    // which is still selected from the earlier click.
    elenco->setCurrentRow(1, QItemSelectionModel::NoUpdate);
    QTest::keyClick(elenco, Qt::Key_Space); // deselects: none selected
    QCOMPARE(form->LabelDestinazione->text(), QStringLiteral("/secondo/"));
    QTest::keyClick(elenco, Qt::Key_Space); // selects again: one
    QCOMPARE(form->LabelDestinazione->text(), QStringLiteral("/terzo/"));
    QVERIFY(finti_.messaggi.mostrati.isEmpty());
}

// The server-side check answers with a message for a folder or a missing path; after it, with no
// destination saved, "Nessun documento da trasferire" always follows.
void TestListe::verificaDellaCopiaLibera_data() {
    QTest::addColumn<QString>("percorso");
    QTest::addColumn<QStringList>("messaggi");
    const QString nessunDoc = QStringLiteral("Nessun documento da trasferire");
    // An existing file passes the check, so only the closing message appears.
    QTest::newRow("file esistente") << "/usr/orvena/tmp/docrib" << QStringList{nessunDoc};
    QTest::newRow("cartella con più voci")
        << "/usr/orvena/DOCBON/750/240116/101500"
        << QStringList{QStringLiteral("Nessun File da cercare su Orvena"), nessunDoc};
    QTest::newRow("cartella con una voce")
        << "/usr/orvena/libera/uno"
        << QStringList{QStringLiteral("File su Orvena non trovato"), nessunDoc};
    QTest::newRow("cartella vuota")
        << "/usr/orvena/libera/vuota"
        << QStringList{QStringLiteral("File su Orvena non trovato"), nessunDoc};
    QTest::newRow("percorso mancante")
        << "/usr/orvena/non/esiste"
        << QStringList{QStringLiteral("File su Orvena non trovato"), nessunDoc};
}

// Types the path into the free-copy field and presses Ok.
void TestListe::verificaDellaCopiaLibera() {
    // No destination is saved, so after the check on the server the transfer stops.
    QFETCH(QString, percorso);
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("COPIALIBERA"));
    QTest::keyClicks(form->TextOrigine, percorso);
    // Focus is moved away before the click, so focus on TextOrigine afterwards shows that the form
    // put it back there.
    form->PicRicerca->setFocus();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QTEST(finti_.messaggi.mostrati, "messaggi");
    if (finti_.messaggi.mostrati.size() == 2) {
        QCOMPARE(QApplication::focusWidget(), form->TextOrigine);
        QVERIFY(form->StatoFileOrigine().isEmpty());
    } else {
        // The file name is the path's last section: /usr/orvena/tmp/docrib gives docrib.
        QCOMPARE(form->StatoFileOrigine(), percorso.section(QLatin1Char('/'), -1));
    }
    QCOMPARE(FileDiLavoro(), QStringList());
    remoto_->RunCommand(server_.Host(), QStringLiteral("true")); // the removals have run
    QCOMPARE(server_.FileInTmp(), QStringList());
}

// A path ending in a slash names no file, so nothing is sent or fetched before the closing
// message.
void TestListe::copiaLiberaSenzaNomeNonChiamaIlServer() {
    RemoteHostContato contato(*remoto_);
    APRI_FINESTRA(form, finti_.Servizi_(&contato), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("COPIALIBERA"));
    QTest::keyClicks(form->TextOrigine, QStringLiteral("/usr/orvena/tmp/"));
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati,
             QStringList{QStringLiteral("Nessun documento da trasferire")});
    QCOMPARE(contato.comandi, 0);
    QCOMPARE(contato.fetch, 0);
}

void TestListe::conteggioDellaPrimaVisualizzazione() {
    // The set-up's procedures ask for the dates once, the times twice (the date list's own
    // choice refreshes them first) and the documents three times, and the first display runs
    // the set-up twice: within that one action each folder goes to the server once. Each
    // listing: ls (into the program's private folder, made by the first), unix2dos twice and
    // the two removals.
    RemoteHostContato contato(*remoto_);
    APRI_FINESTRA(form, finti_.Servizi_(&contato), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    // One fetch per folder: dates, times and documents, even though the set-up asks for them more
    // often.
    QCOMPARE(contato.fetch, 3);
    // Five commands for each of the three listings.
    QCOMPARE(contato.comandi, 15);
    QStringList tipi;
    for (const QString& percorso : contato.fetchPercorsi) {
        // Keeps the first character after the first dot of each fetched file's name.
        tipi << QFileInfo(percorso).fileName().section(QLatin1Char('.'), 1, 1).left(1);
    }
    QCOMPARE(tipi, (QStringList{"1", "1", "2"}));
    // The lists are those that twelve listings gave.
    QCOMPARE(form->ComboDirOrvenaData->currentText(), QStringLiteral("16/01/24"));
    QCOMPARE(form->ComboDirOrvenaOra->currentText(), QStringLiteral("10:15:00"));
    QCOMPARE(form->ListOrigine->count(), 4);
    QCOMPARE(FileDiLavoro(), QStringList());

    // The next action lists afresh: another date, its times, the documents of its first time.
    contato.fetch = 0;
    contato.fetchPercorsi.clear();
    form->ComboDirOrvenaData->setCurrentIndex(1);
    QCOMPARE(form->ComboDirOrvenaOra->currentText(), QStringLiteral("09:30:00"));
    // A new date lists its times and the documents of its first time: two fetches.
    QCOMPARE(contato.fetch, 2);
    // And the same folder in a new action goes to the server again.
    contato.fetch = 0;
    form->ComboDirOrvenaData->setCurrentIndex(0);
    // Listings are not kept between actions: returning to date 0 fetches both again.
    QCOMPARE(contato.fetch, 2);
    QCOMPARE(form->ListOrigine->count(), 4);
}

// The listener accepts connections but never answers, so the loading must give up on its own.
void TestListe::serverIrraggiungibileUnMessaggioPerAzione() {
    QTcpServer muto; // accepts and never answers
    QVERIFY(muto.listen(QHostAddress::LocalHost));
    auto form = std::make_unique<FormCopia>(finti_.Servizi_(remoto_.get()));
    form->HostIP = QStringLiteral("127.0.0.1:%1").arg(muto.serverPort());
    form->CodiceDitta = QStringLiteral("750");
    form->FormOpzione = QStringLiteral("BONIFICI");
    QElapsedTimer tempo;
    tempo.start();
    form->CaricaFinestra();
    // The whole loading, with every listing it asks for, must give up in under 6 seconds.
    QVERIFY2(tempo.elapsed() < 6000, qPrintable(QString::number(tempo.elapsed())));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    QVERIFY(finti_.messaggi.mostrati.first().contains(form->HostIP));
    QVERIFY(finti_.messaggi.mostrati.first().contains(QStringLiteral("non risponde")));
    QCOMPARE(form->ComboDirOrvenaData->count(), 0);
    QCOMPARE(form->ListOrigine->count(), 0);
    // Each later click is an action of its own: one more message each.
    QTest::mouseClick(form->OptRibaPassive, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(finti_.messaggi.mostrati.size(), 2);
    // A click on the date-time frame is also an action that goes to the server.
    QTest::mouseClick(form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(finti_.messaggi.mostrati.size(), 3);
    QCOMPARE(form->windowTitle(), QStringLiteral("Copia tracciato RIBA passive"));
}

// The server presents a key other than the registered one: one message mentioning the change for
// each action.
void TestListe::chiaveRifiutataUnMessaggioPerAzione() {
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, true);
    server_.RegistraChiaveDiversa(cartella);
    RichiesteRegistrate richieste;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    APRI_FINESTRA(form, finti_.Servizi_(&remoto), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    QVERIFY(finti_.messaggi.mostrati.first().contains(QStringLiteral("cambiata")));
    QTest::mouseClick(form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(finti_.messaggi.mostrati.size(), 2);
    // A changed key is reported and never offered to the user for acceptance.
    QVERIFY(richieste.impronte.isEmpty());
}

// An unknown key is offered to the user, who refuses it here.
void TestListe::chiaveSconosciutaNonAccettataNessunMessaggio() {
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, true);
    RichiesteRegistrate richieste;
    richieste.accetta = false;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    APRI_FINESTRA(form, finti_.Servizi_(&remoto), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    // Asked once for the whole action, and the user's answer needs no message.
    QCOMPARE(richieste.impronte.size(), 1);
    QVERIFY(finti_.messaggi.mostrati.isEmpty());
    QTest::mouseClick(form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(richieste.impronte.size(), 2);
    QVERIFY(finti_.messaggi.mostrati.isEmpty());
}

// Rows shared with clicSullEtichettaDellAreaSpentaCambiaArea.
void TestListe::clicSullEtichettaDellAreaAttivaNonFaNulla_data() {
    QTest::addColumn<QString>("etichetta");
    QTest::newRow("Data") << "Data";
    QTest::newRow("Ora") << "Ora";
}

void TestListe::clicSullEtichettaDellAreaAttivaNonFaNulla() {
    QFETCH(QString, etichetta);
    RemoteHostContato contato(*remoto_);
    APRI_FINESTRA(form, finti_.Servizi_(&contato), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    // The user's own choice: the second time of the day and one of its documents.
    form->ComboDirOrvenaOra->setCurrentIndex(1);
    form->ListOrigine->item(1)->setSelected(true);
    // Counters taken after the user's choice, so only the label click itself is measured.
    const int comandi = contato.comandi;
    const int fetch = contato.fetch;
    const int letture = finti_.orologio.letture;
    QLabel* cliccata = Etichetta(*form, etichetta);
    QVERIFY(cliccata->isEnabled());
    QTest::mouseClick(cliccata, Qt::LeftButton, {}, cliccata->rect().center());
    // A label does nothing: nothing goes to the server, the clock is not read again and the
    // choice stays.
    QCOMPARE(contato.comandi, comandi);
    QCOMPARE(contato.fetch, fetch);
    QCOMPARE(finti_.orologio.letture, letture);
    QCOMPARE(form->ComboDirOrvenaData->currentText(), QStringLiteral("16/01/24"));
    QCOMPARE(form->ComboDirOrvenaOra->currentText(), QStringLiteral("09:30:00"));
    QCOMPARE(Voci(form->ListOrigine), (QStringList{"BON0101.txt", "BON0100.txt"}));
    QCOMPARE(form->ListOrigine->selectedItems().size(), 1);
    QCOMPARE(form->ListOrigine->selectedItems().first()->text(), QStringLiteral("BON0100.txt"));
    QVERIFY(finti_.messaggi.mostrati.isEmpty());
}

void TestListe::clicSullEtichettaDellAreaSpentaCambiaArea_data() {
    clicSullEtichettaDellAreaAttivaNonFaNulla_data();
}

// Starts in the RIBA passive date-time area, then moves to free copy, which empties the date list
// and disables both labels.
void TestListe::clicSullEtichettaDellAreaSpentaCambiaArea() {
    QFETCH(QString, etichetta);
    RemoteHostContato contato(*remoto_);
    APRI_FINESTRA(form, finti_.Servizi_(&contato), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("RIBAPASSIVE"));
    QTest::mouseClick(form->OptCopiaLibera, Qt::LeftButton, {}, QPoint(4, 4));
    QCOMPARE(form->ComboDirOrvenaData->count(), 0);
    const int comandi = contato.comandi;
    QLabel* cliccata = Etichetta(*form, etichetta);
    QVERIFY(!cliccata->isEnabled());
    QTest::mouseClick(cliccata, Qt::LeftButton, {}, cliccata->rect().center());
    // The same label, disabled in the inactive area, is a click on its frame: back to the last
    // mode of that area, whose lists come from the server again.
    QCOMPARE(form->FormOpzione, QStringLiteral("RIBAPASSIVE"));
    QVERIFY(form->StatoModoDataOra());
    QVERIFY(cliccata->isEnabled());
    QVERIFY(contato.comandi > comandi);
    QCOMPARE(Voci(form->ComboDirOrvenaData), (QStringList{"16/01/24", "15/01/24", "31/12/23"}));
}

// Each case makes the connection fail in its own way.
void TestListe::copiaLiberaSenzaServerUnSoloMessaggio_data() {
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("messaggio"); // a piece of the one message; empty: no message
    QTest::newRow("porta chiusa") << "porta chiusa"
                                  << "rifiutata";
    QTest::newRow("chiave cambiata") << "chiave cambiata"
                                     << "cambiata";
    QTest::newRow("password rifiutata") << "password rifiutata"
                                        << "rifiutato";
    // The user's own refusal of the server's key needs no message at all.
    QTest::newRow("chiave non accettata") << "chiave non accettata"
                                          << "";
}

void TestListe::copiaLiberaSenzaServerUnSoloMessaggio() {
    QFETCH(QString, caso);
    QFETCH(QString, messaggio);
    QTemporaryDir cartella;
    QTemporaryDir destinazione;
    ScriviDestinazione(QStringLiteral("DirCopiaLibera"), destinazione.path() + QLatin1Char('/'));
    RichiesteRegistrate richieste;
    // The refusal matters only where the server's key is unknown to the client.
    richieste.accetta = false;
    QString host = server_.Host();
    if (caso == QLatin1String("porta chiusa")) {
        // The listener lives only inside this block, so by the time the form connects the port is
        // closed and the connection is refused.
        QTcpServer occupata;
        QVERIFY(occupata.listen(QHostAddress::LocalHost));
        host = QStringLiteral("127.0.0.1:%1").arg(occupata.serverPort());
    } else if (caso == QLatin1String("chiave cambiata")) {
        server_.PreparaCartellaSsh(cartella, true);
        server_.RegistraChiaveDiversa(cartella);
    } else if (caso == QLatin1String("password rifiutata")) {
        server_.PreparaCartellaSsh(cartella, false, true);
        host = server_.UtentePassword() + QStringLiteral("@127.0.0.1:") + server_.Porta();
        // Three "no" answers queued for the requests this case receives.
        richieste.risposte = {QStringLiteral("no"), QStringLiteral("no"), QStringLiteral("no")};
    } else {
        server_.PreparaCartellaSsh(cartella, true);
    }
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    auto form = std::make_unique<FormCopia>(finti_.Servizi_(&remoto));
    form->HostIP = host;
    form->CodiceDitta = QStringLiteral("750");
    form->FormOpzione = QStringLiteral("COPIALIBERA");
    form->CaricaFinestra();
    QVERIFY(finti_.messaggi.mostrati.isEmpty()); // the free-copy set-up asks nothing of the server
    QTest::keyClicks(form->TextOrigine, QStringLiteral("/usr/orvena/tmp/docrib"));
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    // Nothing was looked for, so there is no verdict about the file: only the server's message.
    if (messaggio.isEmpty()) {
        QCOMPARE(finti_.messaggi.mostrati, QStringList());
    } else {
        QCOMPARE(finti_.messaggi.mostrati.size(), 1);
        QVERIFY2(finti_.messaggi.mostrati.first().contains(messaggio),
                 qPrintable(finti_.messaggi.mostrati.first()));
    }
    // The destination folder stays empty: nothing was copied.
    QCOMPARE(QDir(destinazione.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(FileDiLavoro(), QStringList());
}

QTEST_MAIN(TestListe)
#include "test_liste.moc"
