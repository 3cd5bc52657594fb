// Faults and hostile input between the program and the real server: cut connections, a stalled
// server, a server restarted between two actions, shell characters in the company code, files
// planted in the server's /tmp, and large folders.
#include "server/ElencoCartella.h"
#include "server/EsitoAzione.h"
#include "server/pc/FileParziale.h"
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
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <algorithm>
#include <array>
#include <csignal>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <thread>
#if defined(__SANITIZE_ADDRESS__)
// From the address sanitizer's run-time (its header does not come with GCC).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Names every entry in a folder, hidden ones included and "." and ".." left out. A QDir built from
// a path sorts by name, so the tests can compare against alphabetical lists.
QStringList Contenuto(const QString& cartella) {
    return QDir(cartella).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The bytes that the process holds on its heap now: live blocks only, not what the address
// sanitizer keeps of freed ones.
qint64 HeapInUso() {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own count of live allocated bytes.
    return static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
    // glibc's arena statistics: uordblks counts bytes in allocated chunks, and hblkhd counts bytes
    // in blocks obtained through mmap. Large buffers go to mmap, so both are summed.
    const struct mallinfo2 info = mallinfo2();
    return static_cast<qint64>(info.uordblks + info.hblkhd);
#endif
}

// The destination folder of the Bonifici mode, as the window reads it.
void SalvaDestinazione(const QString& cartella) {
    // Stored with a trailing slash. Callers pass a folder without one.
    ArchivioUtente().setValue(QStringLiteral("DirBonifici"), cartella + QLatin1Char('/'));
}

} // namespace

class TestGuasti : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void taglioDuranteUnElenco();
    void serverRiavviatoTraDueAzioni();
    void serverFermoOltreIlLimite();
    void attesaLungaAnnullata_data();
    void attesaLungaAnnullata();
    void taglioDuranteUnDocumentoGrande();
    void taglioTraDueDocumenti();
    void codiceDittaNonEseguito_data();
    void codiceDittaNonEseguito();
    void fileGiaPiantatiInTmp();
    void cartelleGrandi();
    void quarantamilaDocumentiSelezioniOltre32767();
    void documentoDaUnGiga();
    void destinazioneMancante();
    void destinazioneInSolaLettura();
    void discoPieno_data();
    void discoPieno();
    void dueUtentiNelloStessoSecondo();
    void tmpDelServerPienaNellaFinestra();
    void taglioConCausaInItaliano_data();
    void taglioConCausaInItaliano();

private:
    // Every connection made through this host goes through the fault proxy, so the proxy can
    // refuse, cut or stall it. Port comes from the proxy created in init().
    QString HostProxy() const { return QStringLiteral("root@127.0.0.1:") + proxy_->Porta(); }

    // Prepared once in initTestCase and shared by every test, including the fixture files written
    // there.
    AmbienteServer server_;
    // A single destination for the whole run; init() empties it before each test.
    QTemporaryDir destinazione_;
    // A new proxy for each test, so no cut or stall carries over from one test to the next.
    std::unique_ptr<ProxyGuasti> proxy_;
    // A fresh client for each test, using the 3-second inactivity limit set in init().
    std::unique_ptr<RemoteHostSsh> reale_;
    // Wraps reale_ and counts its file fetches. Declared after reale_, so it is destroyed first.
    std::unique_ptr<RemoteHostContato> remoto_;
    // Shared across tests, so init() clears its message log. Tests that move its fake clock set it
    // back at the end.
    ServiziTest finti_;
};

void TestGuasti::initTestCase() {
    // Company 800 gets three documents in one time folder; the 24 MiB one is large enough for a
    // transfer to be cut partway through.
    QVERIFY(server_.Prepara());
    Scrivi(server_.Fixture() + QStringLiteral("/DOCBON/800/240101/080000/a-piccolo.txt"), "primo");
    Scrivi(server_.Fixture() + QStringLiteral("/DOCBON/800/240101/080000/b-grande.bin"),
           QByteArray(24 * 1024 * 1024, 'G'));
    Scrivi(server_.Fixture() + QStringLiteral("/DOCBON/800/240101/080000/c-ultimo.txt"), "ultimo");
}

void TestGuasti::init() {
    proxy_ = std::make_unique<ProxyGuasti>(server_.Porta());
    QVERIFY(!proxy_->Porta().isEmpty());
    server_.AggiungiPorta(server_.CartellaSsh(), proxy_->Porta());
    OpzioniSsh opzioni = server_.OpzioniClient();
    // Three seconds without an answer counts as a dead server. serverFermoOltreIlLimite times its
    // message against this value.
    opzioni.secondiInattivita = 3;
    reale_ = std::make_unique<RemoteHostSsh>(opzioni, nullptr);
    remoto_ = std::make_unique<RemoteHostContato>(*reale_);
    // Earlier tests leave messages in the shared fakes, and several checks here count them from
    // zero.
    finti_.messaggi.mostrati.clear();
    SalvaDestinazione(destinazione_.path());
    // Removed and recreated, so each test starts from an empty folder at the same path saved by
    // SalvaDestinazione.
    QDir(destinazione_.path()).removeRecursively();
    QDir().mkpath(destinazione_.path());
}

void TestGuasti::taglioDuranteUnElenco() {
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), HostProxy(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    // The fixture has three date folders for company 750.
    QCOMPARE(form->ComboDirOrvenaData->count(), 3);
    // The connection dies in the middle of the next listings and cannot be opened again.
    proxy_->Comando(QStringLiteral("rifiuta"));
    // Together with "rifiuta", the next connection is cut partway through and no new one can be
    // opened.
    proxy_->Comando(QStringLiteral("taglia_dopo 200"));
    QElapsedTimer tempo;
    tempo.start();
    // A frame click on the active area runs the set-up again, and with it new server listings.
    QTest::mouseClick(form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2));
    qInfo("taglio durante un elenco: messaggio dopo %lld ms", tempo.elapsed());
    // The cut has to end in a message within 10 seconds, not a hang.
    QVERIFY2(tempo.elapsed() < 10000, qPrintable(QString::number(tempo.elapsed())));
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    // The message names the server, so the user knows which host failed.
    QVERIFY2(finti_.messaggi.mostrati.first().contains(HostProxy()),
             qPrintable(finti_.messaggi.mostrati.first()));
    // A failed listing leaves the combos empty instead of showing the previous dates, and leaves
    // no local listing files behind.
    QCOMPARE(form->ComboDirOrvenaData->count(), 0);
    QCOMPARE(Contenuto(LocalWorkspace::WorkFolder()), QStringList());

    // The server is back: the next action works, and the listing files of the cut one are
    // removed from the server's /tmp with it.
    proxy_->Comando(QStringLiteral("accetta"));
    QTest::mouseClick(form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    QCOMPARE(form->ComboDirOrvenaData->count(), 3);
    QCOMPARE(form->ListOrigine->count(), 4);
    // A trivial command through the same client, after which the server's /tmp must hold nothing.
    reale_->RunCommand(HostProxy(), QStringLiteral("true"));
    QCOMPARE(server_.FileInTmp(), QStringList());
}

void TestGuasti::serverRiavviatoTraDueAzioni() {
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), HostProxy(), QStringLiteral("750"),
                  QStringLiteral("RIBAPASSIVE"));
    QCOMPARE(form->ComboDirOrvenaData->count(), 3);
    // Every connection is gone, as when the server restarts; the program is not restarted.
    proxy_->Comando(QStringLiteral("taglia"));
    QElapsedTimer tempo;
    tempo.start();
    QTest::mouseClick(form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2));
    qInfo("server riavviato: azione completa in %lld ms", tempo.elapsed());
    // The reconnection happens without a message, and the listings come back whole.
    QCOMPARE(finti_.messaggi.mostrati, QStringList());
    QCOMPARE(form->ComboDirOrvenaData->count(), 3);
    QCOMPARE(form->ListOrigine->count(), 5);
}

void TestGuasti::serverFermoOltreIlLimite() {
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), HostProxy(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    // The proxy keeps the connection open but passes nothing, so every call waits on silence.
    proxy_->Comando(QStringLiteral("blocca"));
    QElapsedTimer tempo;
    tempo.start();
    QTest::mouseClick(form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2));
    // 3 s without an answer, then one new attempt that meets the same silence (3 s to connect).
    const qint64 attesa = tempo.elapsed();
    qInfo("server fermo: messaggio dopo %lld ms", attesa);
    // At least the 3-second limit, and well under what a wait with no limit would take.
    QVERIFY2(attesa >= 3000 && attesa < 12000, qPrintable(QString::number(attesa)));
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    // Either wording is accepted: one for a server that stopped answering, one for a connection
    // that got no answer.
    QVERIFY2(finti_.messaggi.mostrati.first().contains(QStringLiteral("non risponde")) ||
                 finti_.messaggi.mostrati.first().contains(QStringLiteral("nessuna risposta")),
             qPrintable(finti_.messaggi.mostrati.first()));
    QCOMPARE(form->ComboDirOrvenaData->count(), 0);
    // Once the proxy lets traffic through again, the same window lists normally.
    proxy_->Comando(QStringLiteral("sblocca"));
    QTest::mouseClick(form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(form->ComboDirOrvenaData->count(), 3);
}

void TestGuasti::attesaLungaAnnullata_data() {
    QTest::addColumn<QString>("momento");
    QTest::addColumn<QString>("testo"); // %1: the server
    QTest::addColumn<QStringList>("messaggi");
    // The server stops answering in the middle of a listing; it accepts the connection and
    // never greets; a transfer has to connect anew to a server in that state.
    QTest::newRow("elenco") << "elenco"
                            << "Elenco di \"/usr/orvena/DOCBON/750/\" sul server %1"
                            << QStringList();
    // The set-up at start, stalled while connecting.
    QTest::newRow("collegamento") << "collegamento"
                                  << "Collegamento al server %1" << QStringList();
    // A cancelled transfer still reports its count: none of the one selected document was copied.
    QTest::newRow("collegamento nel trasferimento")
        << "trasferimento"
        << "Collegamento al server %1"
        << QStringList{QStringLiteral("Trasferimento annullato: 0 documenti copiati su 1")};
}

void TestGuasti::attesaLungaAnnullata() {
    QFETCH(QString, momento);
    QFETCH(QString, testo);
    QFETCH(QStringList, messaggi);
    std::unique_ptr<FormCopia> form;
    std::function<void()> azione;
    // Each case builds the window its own way and wraps in azione the step that will stall.
    if (momento == QLatin1String("collegamento")) {
        // The set-up before the window shows, as at the program's start.
        form = std::make_unique<FormCopia>(finti_.Servizi_(remoto_.get()));
        form->HostIP = HostProxy();
        form->CodiceDitta = QStringLiteral("750");
        form->FormOpzione = QStringLiteral("BONIFICI");
        // CaricaFinestra runs the set-up before the window is ever shown, as happens when the
        // program starts.
        azione = [&] { form->CaricaFinestra(); };
    } else if (momento == QLatin1String("elenco")) {
        form = ApriFinestra(finti_.Servizi_(remoto_.get()), HostProxy(), QStringLiteral("750"),
                            QStringLiteral("BONIFICI"));
        azione = [&] { QTest::mouseClick(form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2)); };
    } else {
        // Company 800, whose documents can be selected and transferred.
        form = ApriFinestra(finti_.Servizi_(remoto_.get()), HostProxy(), QStringLiteral("800"),
                            QStringLiteral("BONIFICI"));
        QVERIFY(form);
        form->ListOrigine->findItems(QStringLiteral("a-piccolo.txt"), Qt::MatchExactly)
            .first()
            ->setSelected(true);
        // Closing every connection makes the transfer open a new one, and that is where the block
        // takes hold.
        reale_->ChiudiTutto();
        azione = [&] { QTest::mouseClick(form->PicOk, Qt::LeftButton); };
    }
    QVERIFY(form);
    // Blocked only after the window exists, so only the chosen action stalls.
    proxy_->Comando(QStringLiteral("blocca"));

    // The first events that the program handles during the wait are its dialog's: the dialog
    // is looked for then, and its Annulla pressed.
    QElapsedTimer tempo;
    qint64 comparsa = -1;
    QString etichetta;
    // An interval of 0 makes the timer fire on each pass of whatever event loop is running, here
    // the loop the program runs during its wait.
    QTimer cerca;
    QObject::connect(&cerca, &QTimer::timeout, [&] {
        for (QWidget* finestra : QApplication::topLevelWidgets()) {
            auto* dialogo = qobject_cast<QProgressDialog*>(finestra);
            if (!dialogo || !dialogo->isVisible()) {
                continue;
            }
            comparsa = tempo.elapsed();
            etichetta = dialogo->labelText();
            // Stopped before the click, so Annulla is pressed only once.
            cerca.stop();
            // The dialog blocks only its parent window, not the whole application.
            QCOMPARE(dialogo->windowModality(), Qt::WindowModal);
            auto* annulla = dialogo->findChild<QPushButton*>();
            QVERIFY(annulla);
            QCOMPARE(annulla->text(), QStringLiteral("Annulla"));
            QTest::mouseClick(annulla, Qt::LeftButton);
            return;
        }
    });
    cerca.start(0);
    tempo.start();
    azione();
    const qint64 fine = tempo.elapsed();
    qInfo("finestra d'attesa dopo %lld ms, azione finita %lld ms dopo Annulla", comparsa,
          fine - comparsa);
    // The dialog must not flash for short waits: it appears after about a second, and before 2.5
    // seconds.
    QVERIFY2(comparsa >= 900 && comparsa < 2500, qPrintable(QString::number(comparsa)));
    // The label names what is being waited on, with the server filled into %1, followed by an
    // ellipsis.
    QVERIFY2(etichetta.startsWith(testo.arg(HostProxy()) + QStringLiteral("…")),
             qPrintable(etichetta));
    // Annulla has to end the action within a second, not after the inactivity limit.
    QVERIFY2(fine - comparsa < 1000, qPrintable(QString::number(fine - comparsa)));
    // A cancel is the user's own choice: no message but the transfer's count.
    QCOMPARE(finti_.messaggi.mostrati, messaggi);
    // No progress dialog stays visible, and the busy cursor is gone.
    for (QWidget* finestra : QApplication::topLevelWidgets()) {
        QVERIFY(!qobject_cast<QProgressDialog*>(finestra) || !finestra->isVisible());
    }
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
    // A cancelled transfer leaves nothing in the destination or in the local work folder.
    QCOMPARE(Contenuto(destinazione_.path()), QStringList());
    QCOMPARE(Contenuto(LocalWorkspace::WorkFolder()), QStringList());

    // The server moves again: the window takes the next action and does it whole, and what the
    // cancelled listing may have left in the server's /tmp goes with it.
    proxy_->Comando(QStringLiteral("sblocca"));
    // In the "collegamento" case the window was never shown; a click needs it on screen.
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    QTest::mouseClick(form->FrameDataOra, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(finti_.messaggi.mostrati, messaggi);
    QVERIFY(form->ComboDirOrvenaData->count() > 0);
    QVERIFY(form->ListOrigine->count() > 0);
    reale_->RunCommand(HostProxy(), QStringLiteral("true"));
    QCOMPARE(server_.FileInTmp(), QStringList());
}

void TestGuasti::taglioDuranteUnDocumentoGrande() {
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), HostProxy(), QStringLiteral("800"),
                  QStringLiteral("BONIFICI"));
    // An earlier copy of the large document, which the cut transfer must leave as it was.
    Scrivi(destinazione_.filePath(QStringLiteral("b-grande.bin")), "la versione di prima");
    form->ListOrigine->selectAll();
    proxy_->Comando(QStringLiteral("rifiuta"));
    // The cut comes partway into the 24 MiB document, after the two small ones have arrived.
    proxy_->Comando(QStringLiteral("taglia_dopo 4000000"));
    QElapsedTimer tempo;
    tempo.start();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    qInfo("taglio durante un documento grande: messaggio dopo %lld ms", tempo.elapsed());
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    const QString messaggio = finti_.messaggi.mostrati.first();
    QVERIFY2(messaggio.contains(QStringLiteral("b-grande.bin")), qPrintable(messaggio));
    // The list shows c-ultimo.txt, a-piccolo.txt, b-grande.bin (reverse order by extension).
    QVERIFY2(messaggio.contains(QStringLiteral("copiati prima: 2")), qPrintable(messaggio));
    QCOMPARE(Leggi(destinazione_.filePath(QStringLiteral("a-piccolo.txt"))), QByteArray("primo"));
    QCOMPARE(Leggi(destinazione_.filePath(QStringLiteral("c-ultimo.txt"))), QByteArray("ultimo"));
    // The document being copied when the cut came does not replace the earlier copy.
    QCOMPARE(Leggi(destinazione_.filePath(QStringLiteral("b-grande.bin"))),
             QByteArray("la versione di prima"));
    // Exactly the three names: no partial or temporary file stays in the destination.
    QCOMPARE(Contenuto(destinazione_.path()),
             (QStringList{QStringLiteral("a-piccolo.txt"), QStringLiteral("b-grande.bin"),
                          QStringLiteral("c-ultimo.txt")}));
    QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
    // The window stays usable: with the server back, the same transfer completes.
    proxy_->Comando(QStringLiteral("accetta"));
    // The same selection is still in place, so the retry copies all three documents.
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati.last(), QStringLiteral("Trasferimento completato"));
    QCOMPARE(QFileInfo(destinazione_.filePath(QStringLiteral("b-grande.bin"))).size(),
             24 * 1024 * 1024);
}

void TestGuasti::taglioTraDueDocumenti() {
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), HostProxy(), QStringLiteral("800"),
                  QStringLiteral("BONIFICI"));
    form->ListOrigine->item(0)->setSelected(true); // c-ultimo.txt
    // Larger than what the server sends ahead of its turn: its bytes are still to come when
    // the connection goes.
    form->ListOrigine->item(2)->setSelected(true); // b-grande.bin
    // Taken now, so the hook below can tell which fetch of this transfer has just ended.
    const int primaDelTrasferimento = remoto_->fetch;
    // Runs after each fetch. Once the first document of this transfer has arrived, the proxy drops
    // the connection and refuses new ones.
    remoto_->dopoFetch = [&](int fatti) {
        if (fatti == primaDelTrasferimento + 1) {
            proxy_->Comando(QStringLiteral("rifiuta"));
            proxy_->Comando(QStringLiteral("taglia"));
        }
    };
    QElapsedTimer tempo;
    tempo.start();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    qInfo("taglio tra due documenti: messaggio dopo %lld ms", tempo.elapsed());
    // The hook captures local variables by reference, so it is cleared before they go out of
    // scope.
    remoto_->dopoFetch = nullptr;
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    QVERIFY2(finti_.messaggi.mostrati.first().contains(QStringLiteral("b-grande.bin")),
             qPrintable(finti_.messaggi.mostrati.first()));
    // Only the document fetched before the cut reaches the destination.
    QCOMPARE(Contenuto(destinazione_.path()), QStringList{QStringLiteral("c-ultimo.txt")});
    QCOMPARE(Leggi(destinazione_.filePath(QStringLiteral("c-ultimo.txt"))), QByteArray("ultimo"));
}

void TestGuasti::codiceDittaNonEseguito_data() {
    QTest::addColumn<QString>("ditta");
    // Each row puts a shell separator, substitution, quote, newline, pipe, background operator,
    // wildcard, tilde or option-like dash into the company code.
    QTest::newRow("punto e virgola") << "750;touch /tmp/x";
    QTest::newRow("sostituzione") << "$(touch /tmp/x)";
    QTest::newRow("backquote") << "`touch /tmp/x`";
    QTest::newRow("apici") << "750' ; touch /tmp/x ; '";
    QTest::newRow("a capo") << "750\ntouch /tmp/x";
    QTest::newRow("pipe") << "750|touch /tmp/x";
    QTest::newRow("e commerciale") << "750&touch /tmp/x";
    QTest::newRow("jolly") << "*";
    QTest::newRow("tilde") << "~";
    QTest::newRow("trattino") << "-R";
}

void TestGuasti::codiceDittaNonEseguito() {
    // A company code is a folder name: it runs, expands and lists nothing beyond that folder.
    QFETCH(QString, ditta);
    // Straight to the server, without the proxy.
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), ditta,
                  QStringLiteral("BONIFICI"));
    // No folder has such a name, so nothing is listed, and the empty result raises no message.
    QCOMPARE(form->ComboDirOrvenaData->count(), 0);
    QCOMPARE(form->ListOrigine->count(), 0);
    QVERIFY(finti_.messaggi.mostrati.isEmpty());
    reale_->RunCommand(server_.Host(), QStringLiteral("true"));
    // Nothing in the server's /tmp, and no file created by the injected command.
    QCOMPARE(server_.FileInTmp(), QStringList());
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/x")));
}

void TestGuasti::fileGiaPiantatiInTmp() {
    // Another user left files and links under the names the program could use: they neither
    // capture nor redirect the listing, and stay as they were.
    const QString tmp = server_.TmpServer();
    const QString bersaglio = server_.Fixture() + QStringLiteral("/da-non-toccare");
    Scrivi(bersaglio, "intatto");
    // With the fake clock at 43200 seconds, these are names the program's temporary files can
    // take.
    for (const char* nome : {"43200.1", "43200.1.dos", "43200.2", "43200.2.dos"}) {
        Scrivi(tmp + QLatin1Char('/') + QLatin1String(nome), "elenco falso\r\n");
    }
    // A link in /tmp pointing to the file that must stay untouched.
    QFile::link(QStringLiteral("/usr/orvena/da-non-toccare"),
                tmp + QStringLiteral("/43200.1-link"));
    // Set before the window opens, because the temporary names come from the clock at set-up.
    finti_.orologio.secondi = 43200;
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    QCOMPARE(form->ComboDirOrvenaData->count(), 3);
    // The real latest date, 16/01/24, comes first, not the planted fake listing.
    QCOMPARE(form->ComboDirOrvenaData->itemText(0), QStringLiteral("16/01/24"));
    QCOMPARE(form->ListOrigine->count(), 4);
    QVERIFY(finti_.messaggi.mostrati.isEmpty());
    QCOMPARE(Leggi(bersaglio), QByteArray("intatto"));
    reale_->RunCommand(server_.Host(), QStringLiteral("true"));
    // The four planted files and the link are all still there after the listing.
    QCOMPARE(server_.FileInTmp().size(), 5);
    for (const QString& nome : server_.FileInTmp()) {
        QFile::remove(tmp + QLatin1Char('/') + nome);
    }
    // The fake clock is shared, so it is set back to 3600 seconds for the tests that follow.
    finti_.orologio.secondi = 3600;
}

void TestGuasti::cartelleGrandi() {
    // 2,000 date folders, 2,000 time folders in the latest and 10,000 documents in its latest.
    const QString base = server_.Fixture() + QStringLiteral("/DOCBON/810/");
    QDate giorno(2000, 1, 1);
    // Dates from 1 January 2000 onwards; after the loop, giorno is one day past the last folder
    // made.
    for (int i = 0; i < 2000; ++i, giorno = giorno.addDays(1)) {
        QDir().mkpath(base + giorno.toString(QStringLiteral("yyMMdd")));
    }
    const QString ultima =
        base + giorno.addDays(-1).toString(QStringLiteral("yyMMdd")) + QLatin1Char('/');
    QTime ora(0, 0, 0);
    // Folders 7 seconds apart: the last is 13,993 seconds in, 03:53:13, so the times stay within a
    // single day.
    for (int i = 0; i < 2000; ++i, ora = ora.addSecs(7)) {
        QDir().mkpath(ultima + ora.toString(QStringLiteral("HHmmss")));
    }
    const QString ultimaOra =
        ultima + ora.addSecs(-7).toString(QStringLiteral("HHmmss")) + QLatin1Char('/');
    for (int i = 0; i < 10000; ++i) {
        // Empty files named with five zero-padded digits, doc00000.txt to doc09999.txt.
        QFile(ultimaOra + QStringLiteral("doc%1.txt").arg(i, 5, 10, QLatin1Char('0')))
            .open(QIODevice::WriteOnly);
    }
    QElapsedTimer tempo;
    tempo.start();
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("810"),
                  QStringLiteral("BONIFICI"));
    qInfo("prima visualizzazione con 2000 date, 2000 ore, 10000 documenti: %lld ms",
          tempo.elapsed());
    // Of 2,000 dates, the combo keeps only 50, newest first.
    QCOMPARE(form->ComboDirOrvenaData->count(), 50);
    QCOMPARE(form->ComboDirOrvenaData->itemText(0),
             giorno.addDays(-1).toString(QStringLiteral("dd/MM/yy")));
    // Every time folder and every document are shown, with no cap.
    QCOMPARE(form->ComboDirOrvenaOra->count(), 2000);
    QCOMPARE(form->ListOrigine->count(), 10000);
    // Documents are listed in reverse, so the highest number comes first.
    QCOMPARE(form->ListOrigine->item(0)->text(), QStringLiteral("doc09999.txt"));
    // 10,000 entries do not fit the 16-bit height arithmetic: the list keeps its first height.
    QCOMPARE(form->ListOrigine->height(), DaTwip(240));
    QVERIFY(finti_.messaggi.mostrati.isEmpty());
    QDir(base).removeRecursively();
}

void TestGuasti::quarantamilaDocumentiSelezioniOltre32767() {
    // Counts and indexes of the document list and of the transfer go past 32,767: the entries
    // beyond it show, and once selected are copied like the first ones.
    const QString ditta = server_.Fixture() + QStringLiteral("/DOCBON/820");
    // The folder is removed when the test leaves, whether the checks passed or not.
    const auto pulizia = qScopeGuard([&] { QDir(ditta).removeRecursively(); });
    const QString cartella = ditta + QStringLiteral("/240101/080000/");
    QVERIFY(QDir().mkpath(cartella));
    // Encoded for the local file system, since the files are written with std::ofstream.
    const std::string cartellaLocale = QFile::encodeName(cartella).toStdString();
    QElapsedTimer tempo;
    tempo.start();
    for (int i = 0; i < 40000; ++i) {
        const std::string nome =
            QStringLiteral("doc%1.txt").arg(i, 5, 10, QLatin1Char('0')).toStdString();
        // Each file holds its own name, so the copies can be checked against their names below.
        std::ofstream(cartellaLocale + nome) << nome;
    }
    const qint64 creati = tempo.restart();
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("820"),
                  QStringLiteral("BONIFICI"));
    const qint64 mostrati = tempo.restart();
    QCOMPARE(form->ListOrigine->count(), 40000);
    // The list runs backwards: entry i is document 39,999 - i.
    QCOMPARE(form->ListOrigine->item(0)->text(), QStringLiteral("doc39999.txt"));
    // 39,999 - 32,768 = 7,231.
    QCOMPARE(form->ListOrigine->item(32768)->text(), QStringLiteral("doc07231.txt"));
    QCOMPARE(form->ListOrigine->item(39999)->text(), QStringLiteral("doc00000.txt"));
    // Selected indexes 7, 32767, 32768 and 39999 are doc39992, doc07232, doc07231 and doc00000.
    for (const int indice : std::array{7, 32767, 32768, 39999}) {
        form->ListOrigine->item(indice)->setSelected(true);
    }
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    qInfo("40000 documenti: creati in %lld ms, finestra in %lld ms, 4 copiati in %lld ms", creati,
          mostrati, tempo.elapsed());
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    const QStringList copiati = Contenuto(destinazione_.path());
    // Sorted by name, as Contenuto returns them.
    QCOMPARE(copiati,
             (QStringList{"doc00000.txt", "doc07231.txt", "doc07232.txt", "doc39992.txt"}));
    for (const QString& nome : copiati) {
        QCOMPARE(Leggi(destinazione_.filePath(nome)), nome.toLatin1());
    }
}

void TestGuasti::documentoDaUnGiga() {
    // A sparse file of 1 GiB with marks at the start, in the middle and at the end: it arrives
    // whole, and the heap does not grow with it.
    constexpr qint64 giga = 1024LL * 1024 * 1024;
    const QString sulServer = server_.Fixture() + QStringLiteral("/binari/giga.bin");
    QDir().mkpath(QFileInfo(sulServer).path());
    const auto pulizia = qScopeGuard([&] { QFile::remove(sulServer); });
    // The start, a point just past the middle, and the last four bytes, so "FINE" ends exactly at
    // the end of the file.
    const std::vector<std::pair<qint64, QByteArray>> segni = {
        {0, "INIZIO"}, {giga / 2 + 12345, "MEZZO"}, {giga - 4, "FINE"}};
    {
        QFile file(sulServer);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing the file with resize and writing only the marks leaves the rest as holes that
        // read back as zeros.
        QVERIFY(file.resize(giga));
        for (const auto& [dove, testo] : segni) {
            QVERIFY(file.seek(dove));
            QCOMPARE(file.write(testo), testo.size());
        }
    }
    const QString locale = destinazione_.filePath(QStringLiteral("giga.bin"));
    QString uscita;
    // Measured before the copy starts; each progress callback then updates the peak.
    const qint64 aRiposo = HeapInUso();
    qint64 picco = aRiposo;
    QElapsedTimer tempo;
    tempo.start();
    reale_->FetchFile(server_.Host(), QStringLiteral("/usr/orvena/binari/giga.bin"), locale, uscita,
                      [&](qint64, qint64) {
                          picco = std::max(picco, HeapInUso());
                          return true;
                      });
    qInfo("1 GiB copiato in %lld ms; heap al massimo %lld KiB sopra il riposo", tempo.elapsed(),
          (picco - aRiposo) / 1024);
    QCOMPARE(Contenuto(destinazione_.path()), QStringList{QStringLiteral("giga.bin")});
    QFile copia(locale);
    QVERIFY(copia.open(QIODevice::ReadOnly));
    QCOMPARE(copia.size(), giga);
    for (const auto& [dove, testo] : segni) {
        QVERIFY(copia.seek(dove));
        QCOMPARE(copia.read(testo.size()), testo);
    }
    // A quarter of the way in is a hole, so a page of zeros there shows the gaps arrived too.
    QVERIFY(copia.seek(giga / 4));
    QCOMPARE(copia.read(4096), QByteArray(4096, '\0'));
    copia.close();
    QFile::remove(locale);
    // The heap may grow by less than 32 MiB while copying 1 GiB, so the file is never held in
    // memory whole.
    QVERIFY2(picco - aRiposo < 32 * 1024 * 1024, qPrintable(QString::number(picco - aRiposo)));
}

void TestGuasti::destinazioneMancante() {
    // A destination folder that does not exist.
    SalvaDestinazione(destinazione_.filePath(QStringLiteral("sparita")));
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("800"),
                  QStringLiteral("BONIFICI"));
    form->ListOrigine->item(0)->setSelected(true);
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    QVERIFY2(finti_.messaggi.mostrati.first().contains(QStringLiteral("non esiste")),
             qPrintable(finti_.messaggi.mostrati.first()));
    // The transfer reports the folder as missing and does not create it.
    QVERIFY(!QFile::exists(destinazione_.filePath(QStringLiteral("sparita"))));
}

void TestGuasti::destinazioneInSolaLettura() {
    // An immutable folder refuses new files even to root.
    const QString cartella = destinazione_.filePath(QStringLiteral("bloccata"));
    QDir().mkpath(cartella);
    Scrivi(cartella + QStringLiteral("/c-ultimo.txt"), "di prima");
    // Without the immutable attribute the test cannot build a folder that refuses writes, so it is
    // skipped.
    if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), cartella}) != 0) {
        QSKIP("il file system non ha l'attributo immutabile");
    }
    SalvaDestinazione(cartella);
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("800"),
                  QStringLiteral("BONIFICI"));
    form->ListOrigine->item(0)->setSelected(true);
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    // The attribute is cleared before the checks, so the temporary folder can still be removed
    // when a check fails.
    QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), cartella});
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    QVERIFY2(finti_.messaggi.mostrati.first().contains(QStringLiteral("c-ultimo.txt")),
             qPrintable(finti_.messaggi.mostrati.first()));
    // The earlier copy is unchanged, and no new file was added beside it.
    QCOMPARE(Contenuto(cartella), QStringList{QStringLiteral("c-ultimo.txt")});
    QCOMPARE(Leggi(cartella + QStringLiteral("/c-ultimo.txt")), QByteArray("di prima"));
}

void TestGuasti::discoPieno_data() {
    QTest::addColumn<bool>("fileSystemPiccolo");
    QTest::addColumn<QString>("causa"); // the system's reason, in Italian
    QTest::newRow("file system di 2 MiB") << true << "il disco è pieno";
    QTest::newRow("limite di dimensione del processo")
        << false << "supera la dimensione massima concessa";
}

void TestGuasti::discoPieno() {
    // A 24 MiB document into a destination that cannot hold it.
    QFETCH(bool, fileSystemPiccolo);
    QFETCH(QString, causa);
    QString cartella = destinazione_.path();
    if (fileSystemPiccolo) {
        // DiscoPiccolo is empty when no small file system is mounted.
        if (server_.DiscoPiccolo().isEmpty()) {
            QSKIP("nessun file system piccolo montato (serve root)");
        }
        cartella = server_.DiscoPiccolo();
        SalvaDestinazione(cartella);
    }
    // Emptied first, so the final content check sees only what this test wrote.
    for (const QString& nome : Contenuto(cartella)) {
        QFile::remove(cartella + QLatin1Char('/') + nome);
    }
    Scrivi(cartella + QStringLiteral("/b-grande.bin"), "la versione di prima");
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("800"),
                  QStringLiteral("BONIFICI"));
    form->ListOrigine->item(2)->setSelected(true); // b-grande.bin
    rlimit prima{};
    getrlimit(RLIMIT_FSIZE, &prima);
    if (!fileSystemPiccolo) {
        // With SIGXFSZ ignored, a write past the size limit fails with an error instead of ending
        // the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limite = prima;
        // A 1 MiB limit on any file the process writes, well below the 24 MiB document.
        limite.rlim_cur = 1024 * 1024;
        setrlimit(RLIMIT_FSIZE, &limite);
    }
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    // Put back straight after the transfer, so the checks and the later transfer can write again.
    setrlimit(RLIMIT_FSIZE, &prima);
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    QVERIFY2(finti_.messaggi.mostrati.first().contains(QStringLiteral("Impossibile scrivere")),
             qPrintable(finti_.messaggi.mostrati.first()));
    QVERIFY2(finti_.messaggi.mostrati.first().contains(causa),
             qPrintable(finti_.messaggi.mostrati.first()));
    // The failed write does not replace the earlier copy, and no partial file is left.
    QCOMPARE(Leggi(cartella + QStringLiteral("/b-grande.bin")), QByteArray("la versione di prima"));
    QCOMPARE(Contenuto(cartella), QStringList{QStringLiteral("b-grande.bin")});
    // Room again: the same connection serves the next transfer.
    form->ListOrigine->clearSelection();
    form->ListOrigine->item(0)->setSelected(true); // c-ultimo.txt, small
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    // The small document then copies over the same connection with no new set-up.
    QCOMPARE(finti_.messaggi.mostrati.last(), QStringLiteral("Trasferimento completato"));
    QCOMPARE(Leggi(cartella + QStringLiteral("/c-ultimo.txt")), QByteArray("ultimo"));
    for (const QString& nome : Contenuto(cartella)) {
        QFile::remove(cartella + QLatin1Char('/') + nome);
    }
}

void TestGuasti::dueUtentiNelloStessoSecondo() {
    // Two programs, one as root and one as another user, list at the same second with the
    // same temporary name: each gets its own listing and /tmp keeps nothing.
    QTemporaryDir cartellaAltro;
    server_.PreparaCartellaSsh(cartellaAltro, false, true);
    RichiesteRegistrate richieste;
    // Up to 20 password answers are available, and the count check at the end allows only one to
    // be asked for.
    for (int i = 0; i < 20; ++i) {
        richieste.risposte << server_.Password();
    }
    RemoteHostSsh altro(server_.Opzioni(cartellaAltro.path()), &richieste);
    const QString hostAltro =
        server_.UtentePassword() + QStringLiteral("@127.0.0.1:") + server_.Porta();
    QTemporaryDir locali;
    QStringList errori;
    // The second user lists the Riba passive date folder through the same temporary name,
    // /tmp/43200.1, at the same time as the first.
    std::thread secondo([&] {
        for (int i = 0; i < 10; ++i) {
            const QString locale = locali.filePath(QStringLiteral("b"));
            ElencaCartellaServer(altro, hostAltro, QStringLiteral("/usr/orvena/RIBPAS/750/240116/"),
                                 QStringLiteral("/tmp/43200.1"), locale, false);
            // value_or turns a missing listing into an empty list, which counts as a failure.
            if (LeggiFileElenco(locale).value_or(QStringList()) !=
                QStringList{"101500/", "093000/"}) {
                errori << QStringLiteral("secondo");
            }
            QFile::remove(locale);
        }
    });
    // The root user's listings run on this thread, ten at a time with the other thread.
    for (int i = 0; i < 10; ++i) {
        const QString locale = locali.filePath(QStringLiteral("a"));
        ElencaCartellaServer(*reale_, server_.Host(), QStringLiteral("/usr/orvena/DOCBON/750/"),
                             QStringLiteral("/tmp/43200.1"), locale, false);
        if (LeggiFileElenco(locale).value_or(QStringList()) !=
            QStringList{"240116/", "240115/", "231231/"}) {
            errori << QStringLiteral("primo");
        }
        QFile::remove(locale);
    }
    secondo.join();
    QCOMPARE(errori, QStringList());
    // One trivial command for each user, after which /tmp must be empty.
    altro.RunCommand(hostAltro, QStringLiteral("true"));
    reale_->RunCommand(server_.Host(), QStringLiteral("true"));
    QCOMPARE(server_.FileInTmp(), QStringList());
    QCOMPARE(richieste.domande.size(), 1); // one login for the whole run
    // The password is in no file of the program's own making.
    for (const QString& cartella : {cartellaAltro.path(), server_.CartellaImpostazioni(),
                                    LocalWorkspace::WorkFolder(), server_.TmpServer()}) {
        QDirIterator giro(cartella, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (giro.hasNext()) {
            QVERIFY(!Leggi(giro.next()).contains(server_.Password().toUtf8()));
        }
    }
}

void TestGuasti::tmpDelServerPienaNellaFinestra() {
    // Another user filled the server's /tmp: the window says so, instead of showing a server
    // with no dates.
    QVERIFY(server_.RiempiTmpPiccola(0));
    // The filler is removed when the test leaves, whether the checks passed or not.
    const auto pulisci =
        qScopeGuard([&] { QFile::remove(server_.TmpPiccola() + QStringLiteral("/riempimento")); });
    RichiesteRegistrate richieste;
    richieste.risposte << server_.Password();
    RemoteHostSsh conPassword(server_.OpzioniClient(), &richieste);
    RemoteHostContato contato(conPassword);
    // Opened through ApriFinestra, so the listing failure is still checked here after the window
    // is shown.
    const auto form = ApriFinestra(finti_.Servizi_(&contato), server_.HostTmpPiccola(),
                                   QStringLiteral("750"), QStringLiteral("BONIFICI"));
    QVERIFY(form);
    QCOMPARE(form->ComboDirOrvenaData->count(), 0);
    QVERIFY(!finti_.messaggi.mostrati.isEmpty());
    const QString messaggio = finti_.messaggi.mostrati.first();
    QVERIFY2(messaggio.contains(QStringLiteral("Il server %1 non ha potuto scrivere l'elenco di")
                                    .arg(server_.HostTmpPiccola())),
             qPrintable(messaggio));
    // The message gives the cause in plain words: the server's disk is full or cannot be written.
    QVERIFY2(messaggio.contains(QStringLiteral("nella sua cartella temporanea /tmp: il disco del "
                                               "server è pieno o non scrivibile.")),
             qPrintable(messaggio));
    conPassword.RunCommand(server_.HostTmpPiccola(), QStringLiteral("true"));
    // Only the filler remains: the failed listing left nothing in that /tmp.
    QCOMPARE(server_.FileInTmp(server_.TmpPiccola()), QStringList{QStringLiteral("riempimento")});
}

void TestGuasti::taglioConCausaInItaliano_data() {
    QTest::addColumn<QString>("guasto");
    QTest::newRow("collegamento tagliato tra due azioni") << "taglia";
    QTest::newRow("collegamento tagliato durante un elenco") << "taglia_dopo 200";
}

void TestGuasti::taglioConCausaInItaliano() {
    // A connection cut for good reads as one, in Italian: not libssh's words, which carry
    // whatever system error was left from before.
    QFETCH(QString, guasto);
    // Opens a connection first, so the "taglia" case cuts one that is already established.
    reale_->RunCommand(HostProxy(), QStringLiteral("true"));
    proxy_->Comando(QStringLiteral("rifiuta"));
    proxy_->Comando(guasto);
    // Apri and Chiudi enclose the listing; Chiudi returns the message gathered in between, if
    // there is one.
    EsitoAzione::Apri();
    const QString locale = destinazione_.filePath(QStringLiteral("elenco"));
    // The listing's own return value is ignored; only the gathered message is checked.
    ElencaCartellaServer(*reale_, HostProxy(), QStringLiteral("/usr/orvena/DOCBON/750/"),
                         QStringLiteral("/tmp/3600.1"), locale, false);
    const auto messaggio = EsitoAzione::Chiudi();
    proxy_->Comando(QStringLiteral("accetta"));
    QVERIFY(messaggio.has_value());
    QVERIFY2(messaggio->contains(HostProxy()), qPrintable(*messaggio));
    QVERIFY2(messaggio->contains(QStringLiteral("la connessione con il server si è interrotta")),
             qPrintable(*messaggio));
    // None of the raw socket or system error texts, and no generic network error, appears in the
    // message.
    for (const char* inglese : {"Socket error", "No such file or directory", "errore di rete"}) {
        QVERIFY2(!messaggio->contains(QLatin1String(inglese)), qPrintable(*messaggio));
    }
}

QTEST_MAIN(TestGuasti)
#include "test_guasti.moc"
