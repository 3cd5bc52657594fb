// What only Windows has, on the Windows build (under Wine from scripts/windows.sh, or on a
// Windows machine): the executable's version record and manifest, the settings in the registry,
// the shell's folder browser, the SSH folder in a user profile with accented letters, a
// passphrase-protected key there, real copies into a Windows folder (over an existing copy, over
// one held open by another program, cancelled; never over a folder, a read-only copy or another
// file that the name reaches through its short 8.3 form), the folders read from the registry,
// the names that Windows keeps for itself, names that differ only by case and server names that
// are not UTF-8.
// The rest of the suite runs on Linux. Against the same test server as the Linux tests: the run
// passes its details through TRAVASATORE_SERVER_TEST.

// Winsock before windows.h, as libssh's header wants it.
#include <winsock2.h>

#include "registro/RegistroCopie.h"
#include "server/pc/FileParziale.h"
#include "server/ssh/RemoteHostSsh.h"
#include "supporto/AmbienteServer.h"
#include "supporto/ApriFinestra.h"
#include "supporto/Finti.h"
#include "transfer_window/Controlli.h"
#include "transfer_window/FormCopia.h"
#include "transfer_window/ProgressoTrasferimento.h"
#include "transfer_window/ScegliCartellaWindows.h"
#include "transfer_window/Servizi.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <libssh/libssh.h>
#include <thread>

#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

namespace {

const QString passphrase = QStringLiteral("città segreta");

// The registry key where the window of this process keeps its folders.
QString ChiaveImpostazioni() {
    return PosizioneArchivioUtente(NomeEseguibile());
}

// Windows' own reg.exe: whether it did what it was asked.
bool Reg(const QStringList& argomenti) {
    QProcess reg;
    reg.start(QStringLiteral("reg"), argomenti);
    return reg.waitForFinished(60000) && reg.exitStatus() == QProcess::NormalExit &&
           reg.exitCode() == 0;
}

// The key as reg.exe writes it out: a .reg file in UTF-16, each value on a line.
QString EsportaChiave(const QString& chiave) {
    QTemporaryDir cartella;
    const QString file = QDir::toNativeSeparators(cartella.filePath(QStringLiteral("chiave.reg")));
    if (!Reg({QStringLiteral("export"), chiave, file, QStringLiteral("/y")})) {
        return {};
    }
    const QByteArray dati = Leggi(file);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(dati.constData()), dati.size() / 2);
}

// A value as a .reg file writes it: "nome"="testo", with each backslash doubled.
QString RigaReg(const QString& nome, const QString& valore) {
    QString testo = valore;
    testo.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return QStringLiteral("\"%1\"=\"%2\"").arg(nome, testo);
}

// The visible top-level windows of a process.
QList<HWND> FinestreDelProcesso(DWORD processo) {
    struct Ricerca {
        DWORD processo;
        QList<HWND> trovate;
    } ricerca{processo, {}};
    EnumWindows(
        [](HWND finestra, LPARAM dati) -> BOOL {
            auto* r = reinterpret_cast<Ricerca*>(dati);
            DWORD suo = 0;
            GetWindowThreadProcessId(finestra, &suo);
            if (suo == r->processo && IsWindowVisible(finestra)) {
                r->trovate << finestra;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ricerca));
    return ricerca.trovate;
}

QString ClasseDi(HWND finestra) {
    wchar_t nome[256] = {};
    GetClassNameW(finestra, nome, 256);
    return QString::fromWCharArray(nome);
}

QString TitoloDi(HWND finestra) {
    wchar_t testo[512] = {};
    GetWindowTextW(finestra, testo, 512);
    return QString::fromWCharArray(testo);
}

// The texts of a window's controls, and its tree view.
QStringList TestiDeiControlli(HWND finestra, HWND* albero) {
    struct Raccolta {
        QStringList testi;
        HWND albero = nullptr;
    } raccolta;
    EnumChildWindows(
        finestra,
        [](HWND figlio, LPARAM dati) -> BOOL {
            auto* r = reinterpret_cast<Raccolta*>(dati);
            r->testi << TitoloDi(figlio);
            if (ClasseDi(figlio) == QLatin1String("SysTreeView32")) {
                r->albero = figlio;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&raccolta));
    *albero = raccolta.albero;
    return raccolta.testi;
}

// Whether an action on the server went through; when not, the program's message goes to the
// test's log.
template <typename Azione> bool Riuscita(Azione azione) {
    try {
        azione();
        return true;
    } catch (const ErroreServer& errore) {
        qWarning("%s", qPrintable(errore.Messaggio()));
        return false;
    }
}

// What each document of DocumentiSulServer holds.
const QByteArray contenutoDocumentiSulServer("documento del server\r\n");

// The whole journal of copies, to tell whether a transfer wrote a line.
QByteArray Registro() {
    return Leggi(RegistroCopie::PercorsoPredefinito());
}

// The file's attributes as Windows keeps them, or INVALID_FILE_ATTRIBUTES.
DWORD Attributi(const QString& percorso) {
    return GetFileAttributesW(QDir::toNativeSeparators(percorso).toStdWString().c_str());
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void eseguibileConVersioneEManifesto();
    void programmaChiusoDaWindowsFinisceBene();
    void impostazioniNelRegistro();
    void sceltaDellaCartellaDaWindows_data();
    void sceltaDellaCartellaDaWindows();
    void chiaviNellaCartellaUtente_data();
    void chiaviNellaCartellaUtente();
    void passphraseDellaChiaveProtetta();
    void copiaInCartellaWindows_data();
    void copiaInCartellaWindows();
    void copiaSopraFileAperto();
    void annullaDuranteLaCopia();
    void nomiRiservatiDiWindowsRifiutati_data();
    void nomiRiservatiDiWindowsRifiutati();
    void nomiCheDifferisconoSoloPerLeMaiuscole();
    void cartellaDalRegistro_data();
    void cartellaDalRegistro();
    void nomeCortoDiUnAltroFileNonLoSostituisce();
    void nomeDelServerInWindows1252();
    void copiaCheNonPrendeIlPosto_data();
    void copiaCheNonPrendeIlPosto();

private:
    QString Destinazione() const {
        return QDir::toNativeSeparators(destinazione_) + QLatin1Char('\\');
    }
    // %USERPROFILE%\.ssh, where the program looks for keys and known_hosts by default.
    static QString CartellaSshUtente() { return QDir::home().filePath(QStringLiteral(".ssh")); }
    void PreparaCartellaSshUtente(bool serverConosciuto);
    QString DocumentoServer(const QString& relativo) const {
        return server_.Fixture() + QLatin1Char('/') + relativo;
    }
    // Documents of a test's own in a company folder that the fixture lacks, one date and one
    // time (/usr/orvena/DOCBON/<ditta>/240101/080000), made by the server's shell: names that
    // Windows cannot make here (CON) or whose bytes are not UTF-8. Each name is a printf
    // format, where a byte is written \ooo; each document holds contenutoDocumentiSulServer.
    [[nodiscard]] bool DocumentiSulServer(const QString& ditta, const QStringList& nomi);
    // The window of Bonifici on that company, its folder the test's destination.
    void RicordaDestinazioneBonifici();

    AmbienteServer server_;
    QString destinazione_; // a folder of the user's Documents, with an accented name
    std::unique_ptr<RemoteHostSsh> reale_;
    std::unique_ptr<RemoteHostContato> remoto_;
    ServiziTest finti_;
};

void TestWindows::initTestCase() {
    QVERIFY(server_.Prepara());
    // The run's user folder must carry letters outside ASCII and outside Latin-1, or the tests
    // of the UTF-8 code page would prove nothing (scripts/windows.sh names the user).
    const QString casa = QDir::homePath();
    QVERIFY2(casa.contains(QRegularExpression(QStringLiteral("[^\\x{0}-\\x{ff}]"))),
             qPrintable(casa));
    QCOMPARE(GetACP(), 65001U);
    destinazione_ = QDir::home().filePath(QStringLiteral("Documents/Tracciati però"));
    reale_ = server_.RemoteHostReale();
}

void TestWindows::init() {
    remoto_ = std::make_unique<RemoteHostContato>(*reale_);
    finti_.messaggi.mostrati.clear();
    finti_.sceltaCartella.risposte.clear();
    ArchivioUtente().clear();
    QDir(destinazione_).removeRecursively();
    QVERIFY(QDir().mkpath(destinazione_));
    ProgressoTrasferimento::millisecondiPrimaDiMostrare = 1000;
}

void TestWindows::cleanup() {
    QDir(CartellaSshUtente()).removeRecursively();
}

void TestWindows::cleanupTestCase() {
    QDir(destinazione_).removeRecursively();
    ArchivioUtente().clear();
}

bool TestWindows::DocumentiSulServer(const QString& ditta, const QStringList& nomi) {
    const QString cartella = QStringLiteral("/usr/orvena/DOCBON/%1/240101/080000").arg(ditta);
    QString comando =
        QStringLiteral("rm -rf /usr/orvena/DOCBON/%1 && mkdir -p %2").arg(ditta, cartella);
    for (const QString& nome : nomi) {
        comando += QStringLiteral(" && printf 'documento del server\\r\\n' > "
                                  "\"%1/$(printf '%2')\"")
                       .arg(cartella, nome);
    }
    return Riuscita([&] { reale_->RunCommand(server_.Host(), comando); });
}

void TestWindows::RicordaDestinazioneBonifici() {
    ArchivioUtente().setValue(QStringLiteral("DirBonifici"), Destinazione());
}

void TestWindows::PreparaCartellaSshUtente(bool serverConosciuto) {
    QTemporaryDir fonte;
    server_.PreparaCartellaSsh(fonte, !serverConosciuto);
    QDir().mkpath(CartellaSshUtente());
    for (const QString& nome : QDir(fonte.path()).entryList(QDir::Files)) {
        QVERIFY(QFile::copy(fonte.filePath(nome), QDir(CartellaSshUtente()).filePath(nome)));
    }
}

void TestWindows::eseguibileConVersioneEManifesto() {
    const std::wstring eseguibile =
        QDir::toNativeSeparators(QStringLiteral(TRAVASATORE_ESEGUIBILE)).toStdWString();
    // The version record that the file's properties show.
    DWORD zero = 0;
    const DWORD dimensione = GetFileVersionInfoSizeW(eseguibile.c_str(), &zero);
    QVERIFY(dimensione > 0);
    QByteArray scheda(static_cast<qsizetype>(dimensione), '\0');
    QVERIFY(GetFileVersionInfoW(eseguibile.c_str(), 0, dimensione, scheda.data()));
    const auto valore = [&](const wchar_t* nome) {
        void* testo = nullptr;
        UINT lunghezza = 0;
        const std::wstring chiave = std::wstring(L"\\StringFileInfo\\041004B0\\") + nome;
        if (!VerQueryValueW(scheda.constData(), chiave.c_str(), &testo, &lunghezza)) {
            return QString();
        }
        return QString::fromWCharArray(static_cast<const wchar_t*>(testo));
    };
    QCOMPARE(valore(L"FileVersion"), QStringLiteral(TRAVASATORE_VERSIONE));
    QCOMPARE(valore(L"ProductName"), QStringLiteral("Travasatore"));
    QCOMPARE(valore(L"CompanyName"), QStringLiteral("brisantia"));

    // The manifest, byte for byte, where Windows reads it at start.
    const HMODULE modulo = LoadLibraryExW(
        eseguibile.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    QVERIFY(modulo);
    const HRSRC risorsa = FindResourceW(modulo, CREATEPROCESS_MANIFEST_RESOURCE_ID, RT_MANIFEST);
    QVERIFY(risorsa);
    const QByteArray manifesto(
        static_cast<const char*>(LockResource(LoadResource(modulo, risorsa))),
        static_cast<qsizetype>(SizeofResource(modulo, risorsa)));
    FreeLibrary(modulo);
    QCOMPARE(manifesto,
             Leggi(QStringLiteral(TRAVASATORE_TEST_SORGENTI "/../resources/Travasatore.manifest")));
}

void TestWindows::programmaChiusoDaWindowsFinisceBene() {
    // The real program as the user starts it: its keys in %USERPROFILE%\.ssh, Windows' own
    // platform (a real window), the lists filled from the server.
    PreparaCartellaSshUtente(true);
    QProcess programma;
    const auto ferma = qScopeGuard([&] {
        if (programma.state() != QProcess::NotRunning) {
            programma.kill();
            programma.waitForFinished();
        }
    });
    programma.start(QStringLiteral(TRAVASATORE_ESEGUIBILE),
                    {QStringLiteral("-h"), server_.Host(), QStringLiteral("-c"),
                     QStringLiteral("750"), QStringLiteral("-f"), QStringLiteral("B")});
    QVERIFY(programma.waitForStarted());
    HWND finestra = nullptr;
    QElapsedTimer tempo;
    tempo.start();
    while (!finestra && tempo.elapsed() < 60000) {
        for (HWND trovata : FinestreDelProcesso(static_cast<DWORD>(programma.processId()))) {
            if (TitoloDi(trovata) == QLatin1String("Copia tracciato bonifici")) {
                finestra = trovata;
            }
        }
        QTest::qWait(200);
    }
    QVERIFY(finestra);
    // Closed as Windows closes a window (the title bar's X, Alt+F4, the end of the session):
    // the program ends, with its connection, and says nothing went wrong.
    PostMessageW(finestra, WM_CLOSE, 0, 0);
    QVERIFY(programma.waitForFinished(60000));
    QCOMPARE(programma.exitStatus(), QProcess::NormalExit);
    QCOMPARE(programma.exitCode(), 0);
}

void TestWindows::impostazioniNelRegistro() {
    QCOMPARE(ChiaveImpostazioni(),
             QStringLiteral("HKEY_CURRENT_USER\\Software\\brisantia\\") + NomeEseguibile());
    // The folder chosen in the window reaches the registry, as reg.exe reads it.
    finti_.sceltaCartella.risposte = {QDir::toNativeSeparators(destinazione_)};
    {
        APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                      QStringLiteral("BONIFICI"));
        QTest::mouseClick(form->PicRicerca, Qt::LeftButton);
        QCOMPARE(form->LabelDestinazione->text(), Destinazione());
    }
    const QString esportata = EsportaChiave(ChiaveImpostazioni());
    QVERIFY2(esportata.contains(RigaReg(QStringLiteral("DirBonifici"), Destinazione())),
             qPrintable(esportata));

    // A value put there by reg.exe is the folder that the window shows at the next start.
    const QString altra =
        QDir::toNativeSeparators(QDir::home().filePath(QStringLiteral("Desktop"))) +
        QLatin1Char('\\');
    QVERIFY(Reg({QStringLiteral("add"), ChiaveImpostazioni(), QStringLiteral("/v"),
                 QStringLiteral("DirRibaPas"), QStringLiteral("/t"), QStringLiteral("REG_SZ"),
                 QStringLiteral("/d"), altra, QStringLiteral("/f")}));
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("RIBAPASSIVE"));
    QCOMPARE(form->LabelDestinazione->text(), altra);
}

void TestWindows::sceltaDellaCartellaDaWindows_data() {
    QTest::addColumn<bool>("conferma");
    QTest::newRow("cartella scelta") << true;
    QTest::newRow("annullata") << false;
}

void TestWindows::sceltaDellaCartellaDaWindows() {
    QFETCH(bool, conferma);
    const QString invito = QStringLiteral("Seleziona la cartella di destinazione.");
    const std::wstring cartella = QDir::toNativeSeparators(destinazione_).toStdWString();
    // The shell's browser is modal in this thread: another one finds it, reads it and answers.
    QStringList testi;
    std::atomic<bool> trovato = false;
    std::thread risponditore([&] {
        const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < fine) {
            for (HWND dialogo : FinestreDelProcesso(GetCurrentProcessId())) {
                if (ClasseDi(dialogo) != QLatin1String("#32770")) {
                    continue;
                }
                HWND albero = nullptr;
                const QStringList visti = TestiDeiControlli(dialogo, &albero);
                // Ready once its tree of folders is filled.
                if (!albero || SendMessageW(albero, TVM_GETCOUNT, 0, 0) == 0) {
                    continue;
                }
                testi = visti;
                trovato = true;
                if (conferma) {
                    SendMessageW(dialogo, BFFM_SETSELECTIONW, TRUE,
                                 reinterpret_cast<LPARAM>(cartella.c_str()));
                }
                PostMessageW(dialogo, WM_COMMAND, conferma ? IDOK : IDCANCEL, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const std::wstring scelta = ScegliCartellaShell(nullptr, invito.toStdWString());
    risponditore.join();
    QVERIFY(trovato);
    QVERIFY2(testi.contains(invito), qPrintable(testi.join(QLatin1Char('|'))));
    QCOMPARE(QString::fromStdWString(scelta),
             conferma ? QString::fromStdWString(cartella) : QString());
}

void TestWindows::chiaviNellaCartellaUtente_data() {
    QTest::addColumn<bool>("serverConosciuto");
    QTest::newRow("server in known_hosts") << true;
    QTest::newRow("server nuovo, accettato") << false;
}

void TestWindows::chiaviNellaCartellaUtente() {
    QFETCH(bool, serverConosciuto);
    // No folder named: the program's own default, %USERPROFILE%\.ssh, in a profile whose name
    // only the UTF-8 code page carries through libssh's char paths.
    PreparaCartellaSshUtente(serverConosciuto);
    RichiesteRegistrate richieste;
    RemoteHostSsh remoto(server_.Opzioni(QString()), &richieste);
    const QString copia = QDir(destinazione_).filePath(QStringLiteral("BON0001.txt"));
    QString uscita;
    QVERIFY(Riuscita([&] {
        remoto.FetchFile(server_.Host(),
                         QStringLiteral("/usr/orvena/DOCBON/750/240116/101500/BON0001.txt"), copia,
                         uscita, {});
    }));
    QCOMPARE(Leggi(copia),
             Leggi(DocumentoServer(QStringLiteral("DOCBON/750/240116/101500/BON0001.txt"))));
    QCOMPARE(richieste.domande, QStringList());
    QCOMPARE(richieste.impronte.size(), serverConosciuto ? 0 : 1);
    if (!serverConosciuto) {
        // The accepted key is written to the user's known_hosts, and known from then on.
        const QByteArray known =
            Leggi(QDir(CartellaSshUtente()).filePath(QStringLiteral("known_hosts")));
        QVERIFY2(known.contains("[127.0.0.1]:" + server_.Porta().toLatin1()), known.constData());
        RemoteHostSsh dopo(server_.Opzioni(QString()), &richieste);
        QVERIFY(Riuscita([&] { dopo.RunCommand(server_.Host(), QStringLiteral("true")); }));
        QCOMPARE(richieste.impronte.size(), 1);
    }
}

void TestWindows::passphraseDellaChiaveProtetta() {
    // The test server's key, written again with a passphrase by libssh itself (no ssh-keygen
    // here). There is no agent on Windows: the key file and the question are the only way.
    PreparaCartellaSshUtente(true);
    const QString file = QDir(CartellaSshUtente()).filePath(QStringLiteral("id_ed25519"));
    ssh_key chiave = nullptr;
    QCOMPARE(
        ssh_pki_import_privkey_file(file.toUtf8().constData(), nullptr, nullptr, nullptr, &chiave),
        SSH_OK);
    QFile::remove(file);
    const int esportata = ssh_pki_export_privkey_file(chiave, passphrase.toUtf8().constData(),
                                                      nullptr, nullptr, file.toUtf8().constData());
    ssh_key_free(chiave);
    QCOMPARE(esportata, SSH_OK);
    ssh_key senza = nullptr;
    QVERIFY(ssh_pki_import_privkey_file(file.toUtf8().constData(), nullptr, nullptr, nullptr,
                                        &senza) != SSH_OK);

    RichiesteRegistrate richieste;
    richieste.risposte = {QStringLiteral("sbagliata"), passphrase};
    RemoteHostSsh remoto(server_.Opzioni(QString()), &richieste);
    QVERIFY(Riuscita([&] { remoto.RunCommand(server_.Host(), QStringLiteral("true")); }));
    const QString nome = QDir::toNativeSeparators(file);
    QCOMPARE(richieste.domande,
             (QStringList{
                 QStringLiteral("Passphrase della chiave SSH %1:").arg(nome),
                 QStringLiteral("Passphrase errata. Passphrase della chiave SSH %1:").arg(nome)}));
}

void TestWindows::copiaInCartellaWindows_data() {
    QTest::addColumn<QByteArray>("copiaDiPrima");
    QTest::newRow("cartella vuota") << QByteArray();
    QTest::newRow("sopra la copia di ieri")
        << QByteArray("la copia di ieri, più lunga di oggi\r\n");
}

void TestWindows::copiaInCartellaWindows() {
    QFETCH(QByteArray, copiaDiPrima);
    if (!copiaDiPrima.isEmpty()) {
        Scrivi(Destinazione() + QStringLiteral("BON0003.txt"), copiaDiPrima);
    }
    RicordaDestinazioneBonifici();
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    SelezionaDocumenti(*form, {QStringLiteral("BON0003.txt"), QStringLiteral("riepilogo")});
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    for (const QString& nome : {QStringLiteral("BON0003.txt"), QStringLiteral("riepilogo")}) {
        const QString copia = Destinazione() + nome;
        QCOMPARE(Leggi(copia),
                 Leggi(DocumentoServer(QStringLiteral("DOCBON/750/240116/101500/") + nome)));
        // Hidden while it was written, not once it is the document.
        QVERIFY(Attributi(copia) != INVALID_FILE_ATTRIBUTES);
        QCOMPARE(Attributi(copia) & FILE_ATTRIBUTE_HIDDEN, DWORD{0});
    }
    QCOMPARE(QDir(destinazione_).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

void TestWindows::copiaSopraFileAperto() {
    const QString copia = Destinazione() + QStringLiteral("BON0001.txt");
    Scrivi(copia, "la copia di ieri");
    QProcess altroProgramma;
    const auto chiudi = qScopeGuard([&] {
        altroProgramma.closeWriteChannel();
        altroProgramma.waitForFinished(60000);
    });
    altroProgramma.start(QStringLiteral(TRAVASATORE_TIENE_APERTO), {copia});
    QVERIFY(altroProgramma.waitForReadyRead(60000));
    QCOMPARE(altroProgramma.readLine().trimmed(), QByteArray("APERTO"));

    RicordaDestinazioneBonifici();
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    SelezionaDocumenti(*form, {QStringLiteral("BON0001.txt")});
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    const QString messaggio = finti_.messaggi.mostrati.first();
    QVERIFY2(messaggio.contains(QStringLiteral("Impossibile scrivere %1 sul PC").arg(copia)),
             qPrintable(messaggio));
    QVERIFY2(messaggio.contains(QStringLiteral("aperto in un altro programma")),
             qPrintable(messaggio));
    QCOMPARE(Leggi(copia), QByteArray("la copia di ieri"));
    QCOMPARE(Temporanei(destinazione_), QStringList());

    // Once the other program lets go, the same click copies it.
    altroProgramma.closeWriteChannel();
    QVERIFY(altroProgramma.waitForFinished(60000));
    QCOMPARE(altroProgramma.exitCode(), 0);
    finti_.messaggi.mostrati.clear();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    QCOMPARE(Leggi(copia),
             Leggi(DocumentoServer(QStringLiteral("DOCBON/750/240116/101500/BON0001.txt"))));
}

void TestWindows::annullaDuranteLaCopia() {
    const QString cartella = QStringLiteral("RIBPAS/791/240101/080000/");
    Scrivi(DocumentoServer(cartella + QStringLiteral("grande.bin")),
           QByteArray(48 * 1024 * 1024, 'g'));
    ArchivioUtente().setValue(QStringLiteral("DirRibaPas"), Destinazione());
    Scrivi(Destinazione() + QStringLiteral("grande.bin"), "versione di prima");
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("791"),
                  QStringLiteral("RIBAPASSIVE"));
    SelezionaDocumenti(*form, {QStringLiteral("grande.bin")});
    ProgressoTrasferimento::millisecondiPrimaDiMostrare = 0;
    // "Annulla" as soon as the progress window shows the document.
    bool annullato = false;
    QTimer annulla;
    QObject::connect(&annulla, &QTimer::timeout, [&] {
        auto* dialogo = form->findChild<QProgressDialog*>();
        if (dialogo && dialogo->isVisible() &&
            dialogo->labelText().contains(QLatin1String("grande"))) {
            auto* pulsante = dialogo->findChild<QPushButton*>();
            QVERIFY(pulsante);
            QTest::mouseClick(pulsante, Qt::LeftButton);
            annullato = true;
            annulla.stop();
        }
    });
    annulla.start(0);
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QVERIFY(annullato);
    QCOMPARE(finti_.messaggi.mostrati,
             QStringList{QStringLiteral("Trasferimento annullato: 0 documenti copiati su 1")});
    QCOMPARE(Leggi(Destinazione() + QStringLiteral("grande.bin")), QByteArray("versione di prima"));
    QCOMPARE(QDir(destinazione_).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("grande.bin")});
    QFile::remove(DocumentoServer(cartella + QStringLiteral("grande.bin")));
}

void TestWindows::nomiRiservatiDiWindowsRifiutati_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<QString>("motivo");
    const QString riservato = QStringLiteral("è un nome riservato di Windows");
    const QString finale = QStringLiteral("il nome finisce con un punto o uno spazio");
    QTest::newRow("CON") << "CON" << riservato;
    QTest::newRow("nul.txt") << "nul.txt" << riservato;
    QTest::newRow("Com1.log") << "Com1.log" << riservato;
    QTest::newRow("LPT9") << "LPT9" << riservato;
    QTest::newRow("punto finale") << "bonifici." << finale;
    QTest::newRow("spazio finale") << "bonifici " << finale;
}

void TestWindows::nomiRiservatiDiWindowsRifiutati() {
    QFETCH(QString, nome);
    QFETCH(QString, motivo);
    // Such a name cannot be made from here (CON is the console): the server makes it.
    const QString cartella = QStringLiteral("/usr/orvena/DOCBON/761/240101/080000");
    reale_->RunCommand(server_.Host(),
                       QStringLiteral("rm -rf /usr/orvena/DOCBON/761 && mkdir -p %1 "
                                      "&& printf x > '%1/%2'")
                           .arg(cartella, nome));
    RicordaDestinazioneBonifici();
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("761"),
                  QStringLiteral("BONIFICI"));
    SelezionaDocumenti(*form, {nome});
    remoto_->fetchPercorsi.clear();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati,
             QStringList{QStringLiteral("Il documento \"%1\" non può essere copiato: %2.\n"
                                        "Documenti copiati prima: 0.")
                             .arg(nome, motivo)});
    // Nothing asked of the server, nothing written, no device opened.
    QCOMPARE(remoto_->fetchPercorsi.filter(QStringLiteral("/761/")), QStringList());
    QCOMPARE(QDir(destinazione_)
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

void TestWindows::nomiCheDifferisconoSoloPerLeMaiuscole() {
    // Two documents that a Windows folder would take for one: refused before anything is asked
    // of the server, or the second would replace the first.
    QVERIFY(DocumentiSulServer(QStringLiteral("762"),
                               {QStringLiteral("BON1.TXT"), QStringLiteral("bon1.txt")}));
    RicordaDestinazioneBonifici();
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("762"),
                  QStringLiteral("BONIFICI"));
    SelezionaDocumenti(*form, {QStringLiteral("BON1.TXT"), QStringLiteral("bon1.txt")});
    const QByteArray registro = Registro();
    remoto_->fetchPercorsi.clear();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    const QString messaggio = finti_.messaggi.mostrati.first();
    for (const QString& nome : {QStringLiteral("\"BON1.TXT\""), QStringLiteral("\"bon1.txt\""),
                                QStringLiteral("non distingue le maiuscole dalle minuscole"),
                                QStringLiteral("Nessun documento è stato copiato")}) {
        QVERIFY2(messaggio.contains(nome), qPrintable(messaggio));
    }
    QCOMPARE(remoto_->fetchPercorsi.filter(QStringLiteral("/762/")), QStringList());
    QCOMPARE(QDir(destinazione_)
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
    QCOMPARE(Registro(), registro);
}

void TestWindows::cartellaDalRegistro_data() {
    // The folder as someone else put it in the registry (an administrator, a .reg file).
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("valore");
    const QString cartella = QDir::toNativeSeparators(destinazione_);
    QTest::newRow("senza il separatore finale") << "REG_SZ" << cartella;
    QTest::newRow("espandibile, con %USERPROFILE%")
        << "REG_EXPAND_SZ"
        << QStringLiteral("%USERPROFILE%\\") +
               QDir::toNativeSeparators(QDir::home().relativeFilePath(destinazione_));
}

void TestWindows::cartellaDalRegistro() {
    QFETCH(QString, tipo);
    QFETCH(QString, valore);
    QVERIFY(Reg({QStringLiteral("add"), ChiaveImpostazioni(), QStringLiteral("/v"),
                 QStringLiteral("DirBonifici"), QStringLiteral("/t"), tipo, QStringLiteral("/d"),
                 valore, QStringLiteral("/f")}));
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    QCOMPARE(form->LabelDestinazione->text(), Destinazione());
    SelezionaDocumenti(*form, {QStringLiteral("BON0001.txt")});
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    // Inside the folder, not beside it under a joined name ("Tracciati peròBON0001.txt").
    QCOMPARE(Leggi(Destinazione() + QStringLiteral("BON0001.txt")),
             Leggi(DocumentoServer(QStringLiteral("DOCBON/750/240116/101500/BON0001.txt"))));
    QCOMPARE(QDir(destinazione_).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("BON0001.txt")});
    QCOMPARE(QFileInfo(destinazione_)
                 .dir()
                 .entryList({QStringLiteral("Tracciati*")}, QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("Tracciati però")});
}

void TestWindows::nomeCortoDiUnAltroFileNonLoSostituisce() {
    // Windows gives a long name a short 8.3 form as well, and opens the file by either: a
    // server document named like that form would replace another file of the folder.
    const QString lungo = QStringLiteral("bonifici-gennaio.txt");
    const QString altro = Destinazione() + lungo;
    Scrivi(altro, "i bonifici di gennaio");
    wchar_t breve[MAX_PATH] = {};
    const DWORD lunghezza =
        GetShortPathNameW(QDir::toNativeSeparators(altro).toStdWString().c_str(), breve, MAX_PATH);
    QVERIFY(lunghezza > 0 && lunghezza < MAX_PATH);
    const QString corto =
        QFileInfo(QString::fromWCharArray(breve, static_cast<int>(lunghezza))).fileName();
    if (corto.compare(lungo, Qt::CaseInsensitive) == 0) {
        QSKIP("questo file system non dà a bonifici-gennaio.txt un nome corto diverso dal suo");
    }
    QVERIFY(DocumentiSulServer(QStringLiteral("763"), {corto}));
    RicordaDestinazioneBonifici();
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("763"),
                  QStringLiteral("BONIFICI"));
    SelezionaDocumenti(*form, {corto});
    const QByteArray registro = Registro();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    const QString messaggio = finti_.messaggi.mostrati.first();
    QVERIFY2(messaggio.contains(QStringLiteral("nella cartella c'è già «%1», che Windows chiama "
                                               "anche «%2»: il documento non è stato copiato per "
                                               "non sostituirlo")
                                    .arg(lungo, corto)),
             qPrintable(messaggio));
    QCOMPARE(Leggi(altro), QByteArray("i bonifici di gennaio"));
    QCOMPARE(QDir(destinazione_).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{lungo});
    QCOMPARE(Registro(), registro);
}

void TestWindows::nomeDelServerInWindows1252() {
    // An older server wrote the euro sign as Windows-1252 does, the byte 0x80: the list shows
    // the sign, and the copy takes that name on the PC.
    const QString nome = QStringLiteral("EURO€.TXT");
    QVERIFY(DocumentiSulServer(QStringLiteral("764"), {QStringLiteral("EURO\\200.TXT")}));
    RicordaDestinazioneBonifici();
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("764"),
                  QStringLiteral("BONIFICI"));
    SelezionaDocumenti(*form, {nome});
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati, QStringList{QStringLiteral("Trasferimento completato")});
    QCOMPARE(Leggi(Destinazione() + nome), contenutoDocumentiSulServer);
    QCOMPARE(QDir(destinazione_).entryList(QDir::Files | QDir::Hidden | QDir::System),
             QStringList{nome});
}

void TestWindows::copiaCheNonPrendeIlPosto_data() {
    // What stands in the document's place and why the copy leaves it there: Windows itself
    // says only "access denied".
    QTest::addColumn<bool>("cartella");
    QTest::addColumn<QString>("causa");
    QTest::newRow("una cartella") << true << "al suo posto c'è una cartella";
    QTest::newRow("una copia di sola lettura")
        << false
        << "la copia che c'è già è di sola lettura: per sostituirla, togliere la sola "
           "lettura nelle sue proprietà e riprovare";
}

void TestWindows::copiaCheNonPrendeIlPosto() {
    QFETCH(bool, cartella);
    QFETCH(QString, causa);
    const QString posto = Destinazione() + QStringLiteral("BON0001.txt");
    const QString dentro = cartella ? posto + QStringLiteral("\\nota.txt") : posto;
    Scrivi(dentro, "la copia di ieri");
    const std::wstring percorso = QDir::toNativeSeparators(posto).toStdWString();
    if (!cartella) {
        QVERIFY(SetFileAttributesW(percorso.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // Writable again at the end, for the next test to clear the folder.
    const auto scrivibile = qScopeGuard([&] {
        if (!cartella) {
            SetFileAttributesW(percorso.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    });
    RicordaDestinazioneBonifici();
    APRI_FINESTRA(form, finti_.Servizi_(remoto_.get()), server_.Host(), QStringLiteral("750"),
                  QStringLiteral("BONIFICI"));
    SelezionaDocumenti(*form, {QStringLiteral("BON0001.txt")});
    const QByteArray registro = Registro();
    QTest::mouseClick(form->PicOk, Qt::LeftButton);
    QCOMPARE(finti_.messaggi.mostrati.size(), 1);
    const QString messaggio = finti_.messaggi.mostrati.first();
    QVERIFY2(messaggio.contains(QStringLiteral("Impossibile scrivere %1 sul PC").arg(posto)),
             qPrintable(messaggio));
    QVERIFY2(messaggio.contains(causa), qPrintable(messaggio));
    QCOMPARE(Leggi(dentro), QByteArray("la copia di ieri"));
    QCOMPARE(QFileInfo(posto).isDir(), cartella);
    QCOMPARE(QDir(destinazione_)
                 .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("BON0001.txt")});
    QCOMPARE(Registro(), registro);
}

QTEST_MAIN(TestWindows)
#include "test_windows.moc"
