// The temporary copy of a download on the PC, with no server: private while it is written, the
// server's permissions once confirmed, and a clean-up of leftovers that takes only its own names.
#include "server/RemoteHost.h"
#include "server/pc/ErroreSistema.h"
#include "server/pc/FileParziale.h"
#include "server/pc/PostoDestinazione.h"
#include "supporto/FileLocali.h"
#include "supporto/ServerTest.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>

#include <sys/stat.h>
#endif

namespace {

const QString documentoServer = QStringLiteral("/usr/orvena/DOCBON/750/240115/093000/BON0001.txt");

#ifndef Q_OS_WIN
// The umask of one test; the earlier one comes back at its end.
class MascheraDelTest {
public:
    // ::umask sets the new mask and returns the old one, which the initialiser keeps so that the
    // destructor can put it back; copying is deleted so that the old mask is restored only once.
    explicit MascheraDelTest(uint maschera) : precedente_(::umask(static_cast<mode_t>(maschera))) {}
    ~MascheraDelTest() { ::umask(precedente_); }
    MascheraDelTest(const MascheraDelTest&) = delete;
    MascheraDelTest& operator=(const MascheraDelTest&) = delete;

private:
    // The mask that was in force before this object was built.
    mode_t precedente_;
};
#endif

} // namespace

class TestFileParziale : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void privataFinoAllaConferma();
    void permessiDelServerMenoLaMaschera_data();
    void permessiDelServerMenoLaMaschera();
    void avanziSoloColNomeEsatto_data();
    void avanziSoloColNomeEsatto();
    void temporaneoSostituitoNonDiventaLaCopia();
    void causaDelSistemaInItaliano();
    void causeDelSistemaDiUnaSolaTabella_data();
    void causeDelSistemaDiUnaSolaTabella();
    void soloLaCopiaDiPrimaSiSostituisce_data();
    void soloLaCopiaDiPrimaSiSostituisce();
};

// The mask is 0, so a 0600 temporary can only come from how FileParziale creates the file. The
// server's 0100644 is recorded before writing, yet the file stays 0600 until Conferma. Only then
// does the document's name appear with 0644, and the temporary name disappear. A missing file
// reads as -1 from PermessiFile.
void TestFileParziale::privataFinoAllaConferma() {
#ifdef Q_OS_WIN
    QSKIP("su Windows la copia prende i diritti della cartella");
#else
    // No umask to help: the privacy comes from the way the file is created.
    const MascheraDelTest maschera(0);
    QTemporaryDir cartella;
    const QString destinazione = cartella.filePath(QStringLiteral("BON0001.txt"));
    const QByteArray dati("IT60X0542811101000000123456\r\n");
    FileParziale copia(destinazione, documentoServer);
    QCOMPARE(PermessiFile(copia.PercorsoTemporaneo()), 0600);
    // Rights given before any data is written; the next check shows they are not applied yet.
    copia.PermessiServer(0100644);
    copia.Scrivi(0, dati.constData(), dati.size(), dati.size());
    QCOMPARE(PermessiFile(copia.PercorsoTemporaneo()), 0600);
    QCOMPARE(PermessiFile(destinazione), -1);
    // Taken before Conferma so the old temporary name can be checked for absence afterwards.
    const QString temporaneo = copia.PercorsoTemporaneo();
    copia.Conferma(dati.size());
    QCOMPARE(PermessiFile(destinazione), 0644);
    QCOMPARE(PermessiFile(temporaneo), -1);
    QCOMPARE(Leggi(destinazione), dati);
#endif
}

void TestFileParziale::permessiDelServerMenoLaMaschera_data() {
    QTest::addColumn<qint64>("modoServer"); // -1: the server gave none
    QTest::addColumn<uint>("maschera");
    QTest::addColumn<int>("attesi");
    // Worked case: 0640 & ~022 = 0640. The 0100000 regular-file bits of the server mode never
    // reach the result.
    QTest::newRow("0640, umask 022") << qint64{0100640} << 022U << 0640;
    // 0444 gains owner write (0644), and the 022 mask leaves it at 0644.
    QTest::newRow("sola lettura sul server: scrittura al proprietario")
        << qint64{0100444} << 022U << 0644;
    // 0777 & ~027 = 0750.
    QTest::newRow("0777, umask 027") << qint64{0100777} << 027U << 0750;
    QTest::newRow("0666, umask 077") << qint64{0100666} << 077U << 0600;
    QTest::newRow("0604 senza umask: i bit del server") << qint64{0100604} << 0U << 0604;
    // 07755 loses the set-user, set-group and sticky bits (07000), leaving 0755 before the mask,
    // which removes nothing here.
    QTest::newRow("set-user, set-group e sticky non passano") << qint64{0107755} << 022U << 0755;
    // With no server mode, the two rows show 0644 under 022 and 0600 under 077: the mask alone
    // decides.
    QTest::newRow("nessun modo dal server, umask 022") << qint64{-1} << 022U << 0644;
    QTest::newRow("nessun modo dal server, umask 077") << qint64{-1} << 077U << 0600;
}

// The earlier copy is made owner-only, so rights wider than 0600 on the result can only come from
// the server mode or the default, not from the file it replaces.
void TestFileParziale::permessiDelServerMenoLaMaschera() {
#ifdef Q_OS_WIN
    QSKIP("su Windows la copia prende i diritti della cartella");
#else
    QFETCH(qint64, modoServer);
    QFETCH(uint, maschera);
    QFETCH(int, attesi);
    const MascheraDelTest mascheraTest(maschera);
    QTemporaryDir cartella;
    const QString destinazione = cartella.filePath(QStringLiteral("BON0001.txt"));
    // An earlier copy of the same name, private: the new one replaces it with its own rights.
    Scrivi(destinazione, "copia di prima");
    QVERIFY(QFile::setPermissions(destinazione, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QByteArray dati("documento");
    {
        FileParziale copia(destinazione, documentoServer);
        // A negative modoServer means PermessiServer is never called, which exercises the no-mode
        // path.
        if (modoServer >= 0) {
            copia.PermessiServer(static_cast<quint32>(modoServer));
        }
        copia.Scrivi(0, dati.constData(), dati.size(), dati.size());
        copia.Conferma(dati.size());
    }
    QCOMPARE(PermessiFile(destinazione), attesi);
    QCOMPARE(Leggi(destinazione), dati);
#endif
}

void TestFileParziale::avanziSoloColNomeEsatto_data() {
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("rimosso");
    QTest::newRow("avanzo del programma") << QStringLiteral(".~travasatore-vecchio.part") << true;
    QTest::newRow("tutto maiuscolo") << QStringLiteral(".~TRAVASATORE-x.PART") << false;
    QTest::newRow("iniziale maiuscola") << QStringLiteral(".~Travasatore-x.part") << false;
    QTest::newRow("estensione maiuscola") << QStringLiteral(".~travasatore-x.PART") << false;
    QTest::newRow("prefisso maiuscolo") << QStringLiteral(".~TRAVASATORE-x.part") << false;
}

void TestFileParziale::avanziSoloColNomeEsatto() {
    // Leftovers of a crash go at the next copy into the folder, an hour later; a user's file
    // that only looks like one in another case stays.
    QFETCH(QString, nome);
    QFETCH(bool, rimosso);
    QTemporaryDir cartella;
    const QString avanzo = cartella.filePath(nome);
    Scrivi(avanzo, "del primo giro");
    // Invecchia backdates the leftover by the amount the comment above describes, so it looks like
    // a remnant of an earlier run rather than a copy in progress.
    Invecchia(avanzo, 1);
    { const FileParziale copia(cartella.filePath(QStringLiteral("docrib")), documentoServer); }
    QCOMPARE(QFile::exists(avanzo), !rimosso);
}

void TestFileParziale::temporaneoSostituitoNonDiventaLaCopia() {
#ifdef Q_OS_WIN
    QSKIP("su Windows la copia non si rinomina per nome mentre è aperta");
#else
    // Someone who may write in the destination folder puts a file of theirs under the copy's
    // temporary name just before it takes the document's name.
    QTemporaryDir cartella;
    const QString destinazione = cartella.filePath(QStringLiteral("BON0001.txt"));
    Scrivi(destinazione, "la copia di ieri");
    const QByteArray dati("IT60X0542811101000000123456\r\n");
    FileParziale copia(destinazione, documentoServer);
    copia.Scrivi(0, dati.constData(), dati.size(), dati.size());
    const QString piantato = cartella.filePath(QStringLiteral("piantato"));
    Scrivi(piantato, "un bonifico di qualcun altro");
    // The copy's own temporary is deleted and another file renamed onto its path, so the name
    // matches but the file is a different one.
    QVERIFY(QFile::remove(copia.PercorsoTemporaneo()));
    QVERIFY(QFile::rename(piantato, copia.PercorsoTemporaneo()));
    try {
        // Conferma must notice the swap and throw ErroreServer; reaching QFAIL means the planted
        // file was accepted.
        copia.Conferma(dati.size());
        QFAIL("un file sostituito è diventato la copia");
    } catch (const ErroreServer& errore) {
        QVERIFY2(errore.Messaggio().contains(QStringLiteral("modificata da qualcun altro")),
                 qPrintable(errore.Messaggio()));
    }
    // The refused confirmation leaves yesterday's copy untouched.
    QCOMPARE(Leggi(destinazione), QByteArray("la copia di ieri"));
    // Their file stays where they put it.
    QCOMPARE(Leggi(copia.PercorsoTemporaneo()), QByteArray("un bonifico di qualcun altro"));
#endif
}

// The rename fails because a directory holds the name. The error text must come from the system
// code and name the folder. Neither the directory nor any temporary survives the destroyed copy,
// and Temporanei lists none.
void TestFileParziale::causaDelSistemaInItaliano() {
    // A folder under the document's name: the system refuses the rename, and says why in
    // Italian.
    QTemporaryDir cartella;
    const QString destinazione = cartella.filePath(QStringLiteral("BON0001.txt"));
    QVERIFY(QDir().mkdir(destinazione));
    const QByteArray dati("x");
    // Stays empty if Conferma does not throw, and then the contains check below fails.
    QString messaggio;
    {
        FileParziale copia(destinazione, documentoServer);
        copia.Scrivi(0, dati.constData(), dati.size(), dati.size());
        try {
            copia.Conferma(dati.size());
        } catch (const ErroreServer& errore) {
            messaggio = errore.Messaggio();
        }
    }
    QVERIFY2(messaggio.contains(QStringLiteral("al suo posto c'è una cartella")),
             qPrintable(messaggio));
    QVERIFY(QFileInfo(destinazione).isDir());
    QCOMPARE(Temporanei(cartella.path()), QStringList());
}

void TestFileParziale::causeDelSistemaDiUnaSolaTabella_data() {
    // The codes for which the copies and the journal once said different things: one table
    // gives the words for both now.
    QTest::addColumn<int>("codice");
    // One int column carries errno values on POSIX and Win32 error codes on Windows; each platform
    // fills only its own rows.
    QTest::addColumn<QString>("causa");
#ifdef Q_OS_WIN
    QTest::newRow("ERROR_ACCESS_DENIED")
        << static_cast<int>(ERROR_ACCESS_DENIED) << "accesso negato";
    QTest::newRow("ERROR_DISK_FULL") << static_cast<int>(ERROR_DISK_FULL) << "il disco è pieno";
    QTest::newRow("ERROR_SHARING_VIOLATION")
        << static_cast<int>(ERROR_SHARING_VIOLATION) << "il file è aperto in un altro programma";
#else
    QTest::newRow("ELOOP") << ELOOP << "al suo posto c'è un collegamento simbolico";
    QTest::newRow("EISDIR") << EISDIR << "al suo posto c'è una cartella";
    QTest::newRow("EDQUOT") << EDQUOT << "lo spazio concesso all'utente sul disco è esaurito";
    QTest::newRow("ENOSPC") << ENOSPC << "il disco è pieno";
    QTest::newRow("EACCES") << EACCES << "permesso negato";
    QTest::newRow("EROFS") << EROFS << "il disco è in sola lettura";
    QTest::newRow("ENOTDIR") << ENOTDIR << "una parte del percorso non è una cartella";
#endif
}

void TestFileParziale::causeDelSistemaDiUnaSolaTabella() {
    QFETCH(int, codice);
    QFETCH(QString, causa);
    // TestoErroreSistema must return exactly the Italian cause, with no added code or prefix.
    QCOMPARE(TestoErroreSistema(codice), causa);
}

void TestFileParziale::soloLaCopiaDiPrimaSiSostituisce_data() {
    // What a Windows folder shows in the document's place (its own name for it, a folder, the
    // read-only attribute), and why the copy must leave it there; an empty reason: replaced.
    QTest::addColumn<QString>("documento");
    // The name the folder entry itself carries, as opposed to the one the document asked for.
    QTest::addColumn<QString>("nome");
    QTest::addColumn<bool>("cartella");
    QTest::addColumn<bool>("solaLettura");
    QTest::addColumn<QString>("motivo");
    const QString altroFile =
        QStringLiteral("nella cartella c'è già «%1», che Windows chiama anche «%2»: il documento "
                       "non è stato copiato per non sostituirlo");
    const QString solaLettura =
        QStringLiteral("la copia che c'è già è di sola lettura: per sostituirla, togliere la sola "
                       "lettura nelle sue proprietà e riprovare");
    // Same name, or the same under case folding including accented letters as in città/CITTÀ,
    // means the earlier copy: no reason, so it may be replaced.
    QTest::newRow("la copia di prima") << "BON0001.txt"
                                       << "BON0001.txt" << false << false << "";
    QTest::newRow("la copia di prima, in altre maiuscole") << "BON0001.txt"
                                                           << "bon0001.TXT" << false << false << "";
    QTest::newRow("maiuscole accentate") << "città.txt"
                                         << "CITTÀ.TXT" << false << false << "";
    // The document's name equals only the entry's short form, so the entry is another file; the
    // reason quotes the long name first, then the short one.
    QTest::newRow("nome corto di un altro file")
        << "BONI~SLV.TXT"
        << "bonifici-gennaio.txt" << false << false
        << altroFile.arg(QStringLiteral("bonifici-gennaio.txt"), QStringLiteral("BONI~SLV.TXT"));
    // Read-only is also set here, but the other-file reason is the one expected, so a name
    // mismatch is reported ahead of read-only.
    QTest::newRow("nome corto di un file di sola lettura")
        << "CITT~1.TXT"
        << "città-marzo.txt" << false << true
        << altroFile.arg(QStringLiteral("città-marzo.txt"), QStringLiteral("CITT~1.TXT"));
    QTest::newRow("nome corto di una cartella")
        << "BONIFI~1"
        << "bonifici di gennaio" << true << false
        << altroFile.arg(QStringLiteral("bonifici di gennaio"), QStringLiteral("BONIFI~1"));
    // A folder under the same name is refused with the same wording the system-error table gives
    // for EISDIR.
    QTest::newRow("una cartella") << "BON0001.txt"
                                  << "BON0001.txt" << true << false
                                  << "al suo posto c'è una cartella";
    // Same name in other case but read-only: refused with instructions to clear the attribute.
    QTest::newRow("una copia di sola lettura") << "BON0001.txt"
                                               << "bon0001.txt" << false << true << solaLettura;
}

void TestFileParziale::soloLaCopiaDiPrimaSiSostituisce() {
    QFETCH(QString, documento);
    QFETCH(QString, nome);
    QFETCH(bool, cartella);
    QFETCH(bool, solaLettura);
    QFETCH(QString, motivo);
    // Aggregate order is name, folder flag, read-only flag, matching the data columns.
    const PostoDestinazione posto{nome, cartella, solaLettura};
    // An empty optional means replace; value_or turns it into an empty string so it compares with
    // the rows' "".
    QCOMPARE(posto.MotivoPerNonSostituire(documento).value_or(QString()), motivo);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestFileParziale)
#include "test_file_parziale.moc"
