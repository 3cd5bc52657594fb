// The transfer without a window: documents copied in list order, the first failure, a cancel or
// a name that cannot be a file ending it, a journal line for every document that landed and for
// no other; against a recording stand-in and against the real server.
#include "registro/RegistroCopie.h"
#include "server/ErroreServer.h"
#include "server/EsitoAzione.h"
#include "server/RemoteHost.h"
#include "server/pc/MaiuscoleCartella.h"
#include "server/ssh/RemoteHostSsh.h"
#include "supporto/AmbienteServer.h"
#include "trasferimento/AvanzamentoTrasferimento.h"
#include "trasferimento/Trasferimento.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Writes "contenuto di <server path>" for every fetch, and fails or stops where told.
class RemoteHostRegistrato final : public RemoteHost {
public:
    // RunCommand does nothing here, so only fetches and announcements are recorded.
    void RunCommand(const QString&, const QString&) override {}
    void FetchFile(const QString&, const QString& serverPath, const QString& localPath, QString&,
                   const AvanzamentoFetch& avanzamento) override {
        // The path is recorded before any failure or cancel is raised. This is why the failing
        // rows still list the fetch that did not land.
        fetch << serverPath;
        if (fetch.size() == guastoAl) {
            throw ErroreServer(QStringLiteral("il server ha rifiutato l'operazione"));
        }
        // Progress is reported once, as 1 of 10, and only on the fermoAl fetch. A false answer is
        // turned into an Annullato error before any file is written.
        if (fetch.size() == fermoAl && avanzamento && !avanzamento(1, 10)) {
            throw ErroreServer(QStringLiteral("copia interrotta"), ErroreServer::Tipo::Annullato);
        }
        QFile file(localPath);
        // If the open fails, QVERIFY records the failure and returns from FetchFile, leaving no
        // file behind.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("contenuto di " + serverPath.toUtf8());
    }
    // Each announcement becomes one entry, with the server paths joined by commas. An empty list
    // gives an empty string, which the tests read as the withdrawal of what was announced.
    void Preannuncia(const QString&, const QList<DocumentoPreannunciato>& documenti) override {
        QStringList nomi;
        for (const DocumentoPreannunciato& documento : documenti) {
            nomi << documento.percorsoServer;
        }
        annunci << nomi.join(QLatin1Char(','));
    }
    QStringList fetch;
    QStringList annunci;
    // With -1 neither field ever matches, because fetch already holds at least one path when the
    // checks run.
    qsizetype guastoAl = -1; // the fetch, counted from 1, that fails
    qsizetype fermoAl = -1;  // the fetch whose progress finds the user's cancel
};

// Records each started document as "index:name". A cancel can be set either as a chosen document
// starts or from inside the progress callback.
class AvanzamentoRegistrato final : public AvanzamentoTrasferimento {
public:
    void IniziaDocumento(int indice, const QString& nome) override {
        iniziati << QStringLiteral("%1:%2").arg(indice).arg(nome);
        // With annullaAlDocumento set to 3, the cancel is set as the third document starts. The
        // row "annullato prima del terzo" then expects two of three copied and no fetch of /srv/c.
        if (iniziati.size() == annullaAlDocumento) {
            annullato = true;
        }
    }
    bool Annullato() const override { return annullato; }
    // The callback captures this, so it must not outlive the recorder. Once it sets the cancel, it
    // answers false from then on.
    AvanzamentoFetch Avanzamento() override {
        return [this](qint64, qint64) {
            if (annullaDuranteLaCopia) {
                annullato = true;
            }
            return !annullato;
        };
    }
    QStringList iniziati;
    qsizetype annullaAlDocumento = -1;
    bool annullaDuranteLaCopia = false;
    bool annullato = false;
};

// The base journal row the transfer uses. The tests look lines up by this same server and ditta.
RigaRegistro RigaBase(const QString& server) {
    RigaRegistro riga;
    riga.server = server;
    riga.ditta = QStringLiteral("750");
    riga.modalita = QStringLiteral("Bonifici");
    return riga;
}

// A fixed clock handed to each Trasferimento, so the journal's quando can be compared exactly.
const QDateTime adesso(QDate(2024, 1, 17), QTime(9, 30, 12));

// A destination folder, the journal in a folder of its own, the stand-ins, and the transfer
// over them.
struct Banco {
    QTemporaryDir cartella;
    QTemporaryDir dati;
    RegistroCopie registro{dati.filePath(QStringLiteral("registro-copie.csv"))};
    RemoteHostRegistrato remoto;
    AvanzamentoRegistrato avanzamento;
    // Members are initialized in declaration order, and the transfer uses remoto and registro, so
    // they must stay declared above it.
    Trasferimento trasferimento{remoto, registro, RigaBase(QStringLiteral("orvena")),
                                [] { return adesso; }};

    // The trailing "/" lets document names be appended directly to the destination.
    QString Destinazione() const { return cartella.path() + QLatin1Char('/'); }
    EsitoTrasferimento Copia(const std::vector<DocumentoDaCopiare>& documenti) {
        return trasferimento.CopiaDocumenti(documenti, Destinazione(), avanzamento);
    }
};

} // namespace

class TestCopiaDocumenti : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tuttiInOrdineConLeLoroRighe();
    void finisceAlPrimoOstacolo_data();
    void finisceAlPrimoOstacolo();
    void nomiCheDifferisconoSoloPerLeMaiuscole();
    void dalServerVero();

private:
    AmbienteServer server_;
};

void TestCopiaDocumenti::initTestCase() {
    QVERIFY(server_.Prepara());
}

void TestCopiaDocumenti::tuttiInOrdineConLeLoroRighe() {
    Banco banco;
    const auto esito = banco.Copia({{QStringLiteral("/srv/c"), QStringLiteral("c")},
                                    {QStringLiteral("/srv/a"), QStringLiteral("a")},
                                    {QStringLiteral("/srv/b"), QStringLiteral("b")}});
    const auto& remoto = banco.remoto;

    QVERIFY(esito.completo);
    QCOMPARE(esito.messaggio, std::nullopt);
    // copiati holds indices into the input list, not names. All three mean nothing was skipped.
    QCOMPARE(esito.copiati, (std::vector<int>{0, 1, 2}));
    QCOMPARE(remoto.fetch, (QStringList{"/srv/c", "/srv/a", "/srv/b"}));
    // Indices follow list order, not name order: "c" is document 0.
    QCOMPARE(banco.avanzamento.iniziati, (QStringList{"0:c", "1:a", "2:b"}));
    // Announced as a whole, then dropped at the end.
    QCOMPARE(remoto.annunci, (QStringList{"/srv/c,/srv/a,/srv/b", ""}));
    for (const QString& nome : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        QFile copia(banco.Destinazione() + nome);
        QVERIFY(copia.open(QIODevice::ReadOnly));
        QCOMPARE(copia.readAll(), "contenuto di /srv/" + nome.toUtf8());
        const auto riga = banco.registro.UltimaCopia(
            QStringLiteral("orvena"), QStringLiteral("750"), QStringLiteral("/srv/") + nome);
        QVERIFY2(riga, qPrintable(nome));
        QCOMPARE(riga->quando, adesso);
        // The journal keeps the destination in native separators and without the trailing "/" that
        // Destinazione adds.
        QCOMPARE(riga->cartella, QDir::toNativeSeparators(banco.cartella.path()));
    }
}

// Each row stops the three-document list at a different point. The messages fix the wording: a
// failure counts the copies made before it, while a cancel counts copies out of the total.
void TestCopiaDocumenti::finisceAlPrimoOstacolo_data() {
    QTest::addColumn<QString>("secondoNome");
    QTest::addColumn<int>("guastoAl");
    QTest::addColumn<int>("annullaAlDocumento");
    QTest::addColumn<bool>("annullaDuranteLaCopia");
    QTest::addColumn<QStringList>("fetch");
    QTest::addColumn<QString>("messaggio");

    QTest::newRow("il server rifiuta il secondo")
        << "b" << 2 << -1 << false << QStringList{"/srv/a", "/srv/b"}
        << "Il documento \"b\" non è stato copiato.\nil server ha rifiutato l'operazione\n"
           "Documenti copiati prima: 1.";
    QTest::newRow("annullato prima del terzo")
        << "b" << -1 << 3 << false << QStringList{"/srv/a", "/srv/b"}
        << "Trasferimento annullato: 2 documenti copiati su 3";
    QTest::newRow("annullato durante il primo")
        << "b" << -1 << -1 << true << QStringList{"/srv/a"}
        << "Trasferimento annullato: 0 documenti copiati su 3";
    // The name is refused by the name rules before any fetch, so only /srv/a is fetched and the
    // failure counts one earlier copy.
    QTest::newRow("un nome che non può essere un file")
        << "x/y" << -1 << -1 << false << QStringList{"/srv/a"}
        << "Il documento \"x/y\" non può essere copiato: il nome contiene un separatore di "
           "percorso.\nDocumenti copiati prima: 1.";
}

void TestCopiaDocumenti::finisceAlPrimoOstacolo() {
    QFETCH(QString, secondoNome);
    QFETCH(int, guastoAl);
    QFETCH(int, annullaAlDocumento);
    QFETCH(bool, annullaDuranteLaCopia);
    QFETCH(QStringList, fetch);
    QFETCH(QString, messaggio);

    Banco banco;
    banco.remoto.guastoAl = guastoAl;
    // The copy that finds the cancel is the first one made while it stands.
    banco.remoto.fermoAl = annullaDuranteLaCopia ? 1 : -1;
    banco.avanzamento.annullaAlDocumento = annullaAlDocumento;
    banco.avanzamento.annullaDuranteLaCopia = annullaDuranteLaCopia;
    const auto esito = banco.Copia({{QStringLiteral("/srv/a"), QStringLiteral("a")},
                                    {QStringLiteral("/srv/") + secondoNome, secondoNome},
                                    {QStringLiteral("/srv/c"), QStringLiteral("c")}});

    QVERIFY(!esito.completo);
    QCOMPARE(esito.messaggio, std::optional<QString>(messaggio));
    QCOMPARE(banco.remoto.fetch, fetch);
    // Exactly the documents that landed have a file and a journal line.
    const auto copiato = [&](const QString& nome) {
        const bool haRiga = banco.registro
                                .UltimaCopia(QStringLiteral("orvena"), QStringLiteral("750"),
                                             QStringLiteral("/srv/") + nome)
                                .has_value();
        const bool haFile = QFile::exists(banco.Destinazione() + nome);
        return haRiga && haFile;
    };
    // landed counts the documents that landed: "a" and the second document must have both file and
    // line exactly when they are among them, and "c" never lands in any row.
    const int landed = static_cast<int>(esito.copiati.size());
    QCOMPARE(copiato(QStringLiteral("a")), landed >= 1);
    QCOMPARE(copiato(secondoNome), landed >= 2);
    QVERIFY(!copiato(QStringLiteral("c")));
    // Counting hidden files too means any leftover from an interrupted copy would break the
    // equality.
    QCOMPARE(QDir(banco.cartella.path()).entryList(QDir::Files | QDir::Hidden).size(), landed);
    // Whatever was started ahead goes at the end: the last announcement is an empty one.
    QCOMPARE(banco.remoto.annunci.last(), QString());
}

void TestCopiaDocumenti::nomiCheDifferisconoSoloPerLeMaiuscole() {
    // This folder tells case apart (the Windows tests try one that does not): both land, each
    // with its own bytes.
    Banco banco;
    // A missing folder gives no answer at all (nullopt) rather than true or false.
    QCOMPARE(CartellaDistingueMaiuscole(banco.cartella.path()), std::optional<bool>(true));
    QCOMPARE(CartellaDistingueMaiuscole(banco.cartella.filePath(QStringLiteral("manca"))),
             std::nullopt);
    const auto esito = banco.Copia({{QStringLiteral("/srv/BON1.TXT"), QStringLiteral("BON1.TXT")},
                                    {QStringLiteral("/srv/bon1.txt"), QStringLiteral("bon1.txt")}});
    QVERIFY2(esito.completo, qPrintable(esito.messaggio.value_or(QString())));
    QFile grande(banco.Destinazione() + QStringLiteral("BON1.TXT"));
    QVERIFY(grande.open(QIODevice::ReadOnly));
    QCOMPARE(grande.readAll(), QByteArray("contenuto di /srv/BON1.TXT"));
    // The probe of the folder left nothing behind.
    QCOMPARE(QDir(banco.cartella.path()).entryList(QDir::Files | QDir::Hidden).filter(".part"),
             QStringList());
}

// Runs against the real server, in a list order that is not name order. Each copy must match its
// fixture file byte for byte and have its journal line under the real host.
void TestCopiaDocumenti::dalServerVero() {
    const auto remoto = server_.RemoteHostReale();
    QTemporaryDir cartella;
    RegistroCopie registro(cartella.filePath(QStringLiteral("registro-copie.csv")));
    AvanzamentoRegistrato avanzamento;
    Trasferimento trasferimento(*remoto, registro, RigaBase(server_.Host()), [] { return adesso; });
    const QString lotto = QStringLiteral("/usr/orvena/DOCBON/750/240116/101500/");
    const QString destinazione = cartella.path() + QLatin1Char('/');
    // Apri and Chiudi frame the copy, and Chiudi is expected to return nullopt once it ends.
    EsitoAzione::Apri();
    const auto esito = trasferimento.CopiaDocumenti(
        {{lotto + QStringLiteral("BON0003.txt"), QStringLiteral("BON0003.txt")},
         {lotto + QStringLiteral("BON0001.txt"), QStringLiteral("BON0001.txt")}},
        destinazione, avanzamento);
    QCOMPARE(EsitoAzione::Chiudi(), std::nullopt);

    QVERIFY2(esito.completo, qPrintable(esito.messaggio.value_or(QString())));
    for (const QString& nome : {QStringLiteral("BON0003.txt"), QStringLiteral("BON0001.txt")}) {
        QFile originale(server_.Fixture() + QStringLiteral("/DOCBON/750/240116/101500/") + nome);
        QFile copia(destinazione + nome);
        QVERIFY(originale.open(QIODevice::ReadOnly));
        QVERIFY(copia.open(QIODevice::ReadOnly));
        QCOMPARE(copia.readAll(), originale.readAll());
        QVERIFY(registro.UltimaCopia(server_.Host(), QStringLiteral("750"), lotto + nome));
    }
    // The journal must also have been written without error, separately from the copy's own
    // success.
    QCOMPARE(esito.erroreRegistro, std::nullopt);
}

// QTEST_GUILESS_MAIN runs the tests under a core application, with no widgets needed.
QTEST_GUILESS_MAIN(TestCopiaDocumenti)
#include "test_copia_documenti.moc"
