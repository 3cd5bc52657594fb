// Who may log in where, against the real OpenSSH server: the server's key against known_hosts
// and the client configuration, the ciphers offered, a hostile user name, keys, passwords and
// passphrases, and a server that cannot be reached or says nothing.
#include "server/ssh/CifrariSsh.h"
#include "server/ssh/RemoteHostSsh.h"
#include "supporto/AmbienteServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QtTest>

namespace {
// Not ASCII: the answer reaches libssh as UTF-8, as ssh-keygen took it.
const QString passphrase = QStringLiteral("città segreta");
} // namespace

class TestAccessoSsh : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void chiaveSconosciutaAccettata();
    void chiaveSconosciutaRifiutata();
    void chiaveCambiata();
    void controlloChiaveDallaConfigurazione_data();
    void controlloChiaveDallaConfigurazione();
    void cifrariOffertiRispettanoLaConfigurazione_data();
    void cifrariOffertiRispettanoLaConfigurazione();
    void nomeUtenteOstileNonArrivaAlProxyCommand_data();
    void nomeUtenteOstileNonArrivaAlProxyCommand();
    void nomeDelServerRifiutatoDaLibssh_data();
    void nomeDelServerRifiutatoDaLibssh();
    void accessoRifiutato();
    void accessoConPassword_data();
    void accessoConPassword();
    void chiaveProtettaDaPassphrase_data();
    void chiaveProtettaDaPassphrase();
    void portaChiusaFallisceSubito();
    void serverMutoFallisceEntroIlTempo();

private:
    AmbienteServer server_;
};

void TestAccessoSsh::initTestCase() {
    QVERIFY(server_.Prepara());
}

void TestAccessoSsh::chiaveSconosciutaAccettata() {
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, true);
    RichiesteRegistrate richieste;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    remoto.RunCommand(server_.Host(), QStringLiteral("true"));
    // The prompt showed the key's SHA256 fingerprint, the same that OpenSSH shows.
    const QByteArray attesa = EseguiLocale(QStringLiteral("ssh-keygen"),
                                           {QStringLiteral("-lf"), server_.ChiaveHostPubblica()});
    QCOMPARE(richieste.impronte.size(), 1);
    QVERIFY2(attesa.contains(richieste.impronte.first().toLatin1()), attesa.constData());
    const QByteArray known = Leggi(cartella.filePath(QStringLiteral("known_hosts")));
    QVERIFY(known.contains("[127.0.0.1]:" + server_.Porta().toLatin1()));

    // Accepted once, known from then on: a new process does not ask again.
    RemoteHostSsh altro(server_.Opzioni(cartella.path()), &richieste);
    altro.RunCommand(server_.Host(), QStringLiteral("true"));
    QCOMPARE(richieste.impronte.size(), 1);
}

void TestAccessoSsh::chiaveSconosciutaRifiutata() {
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, true);
    RichiesteRegistrate richieste;
    richieste.accetta = false;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    const QString segno = server_.Fixture() + QStringLiteral("/non-deve-esistere");
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("touch /usr/orvena/non-deve-esistere"));
        QFAIL("il collegamento doveva essere annullato");
    } catch (const ErroreServer& errore) {
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Annullato);
    }
    QVERIFY(!QFile::exists(segno));
    QVERIFY(!QFile::exists(cartella.filePath(QStringLiteral("known_hosts"))));
    QVERIFY(richieste.domande.isEmpty()); // no login was even tried
}

void TestAccessoSsh::chiaveCambiata() {
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, true);
    // known_hosts holds another key of the same type for this server.
    server_.RegistraChiaveDiversa(cartella);
    const QByteArray riga = Leggi(cartella.filePath(QStringLiteral("known_hosts")));
    RichiesteRegistrate richieste;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("touch /usr/orvena/non-deve-esistere"));
        QFAIL("una chiave cambiata non deve collegare");
    } catch (const ErroreServer& errore) {
        QVERIFY2(errore.Messaggio().contains(QStringLiteral("cambiata")),
                 qPrintable(errore.Messaggio()));
        QVERIFY(errore.Messaggio().contains(server_.Host()));
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Connessione);
    }
    QVERIFY(richieste.impronte.isEmpty());
    QVERIFY(!QFile::exists(server_.Fixture() + QStringLiteral("/non-deve-esistere")));
    QCOMPARE(Leggi(cartella.filePath(QStringLiteral("known_hosts"))), riga);
}

void TestAccessoSsh::controlloChiaveDallaConfigurazione_data() {
    QTest::addColumn<QString>("valore"); // StrictHostKeyChecking; empty: not in the file
    QTest::addColumn<bool>("cambiata");  // known_hosts holds another key, else none
    QTest::addColumn<bool>("chiesta");
    QTest::addColumn<bool>("registrata");
    QTest::addColumn<bool>("collegato");
    QTest::newRow("assente, chiave nuova") << "" << false << true << true << true;
    QTest::newRow("ask, chiave nuova") << "ask" << false << true << true << true;
    QTest::newRow("yes, chiave nuova") << "yes" << false << false << false << false;
    QTest::newRow("accept-new, chiave nuova") << "accept-new" << false << false << true << true;
    QTest::newRow("no, chiave nuova") << "no" << false << false << true << true;
    QTest::newRow("off, chiave nuova") << "off" << false << false << true << true;
    for (const char* valore : {"", "ask", "yes", "accept-new", "no", "off"}) {
        QTest::addRow("%s, chiave cambiata", *valore ? valore : "assente")
            << QString::fromLatin1(valore) << true << false << false << false;
    }
}

void TestAccessoSsh::controlloChiaveDallaConfigurazione() {
    QFETCH(QString, valore);
    QFETCH(bool, cambiata);
    QFETCH(bool, chiesta);
    QFETCH(bool, registrata);
    QFETCH(bool, collegato);
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, true);
    if (cambiata) {
        server_.RegistraChiaveDiversa(cartella);
    }
    const QString knownHosts = cartella.filePath(QStringLiteral("known_hosts"));
    const auto leggiKnownHosts = [&] {
        return QFile::exists(knownHosts) ? Leggi(knownHosts) : QByteArray();
    };
    const QByteArray prima = leggiKnownHosts();
    // Another host's block first: only the block of this host counts.
    QByteArray config = "Host altro.lan\n    StrictHostKeyChecking ask\nHost 127.0.0.1\n";
    if (!valore.isEmpty()) {
        config += "    StrictHostKeyChecking " + valore.toLatin1() + '\n';
    }
    Scrivi(cartella.filePath(QStringLiteral("config")), config);
    OpzioniSsh opzioni = server_.Opzioni(cartella.path());
    opzioni.leggiConfigurazione = true;
    RichiesteRegistrate richieste; // a prompt is answered yes
    RemoteHostSsh remoto(opzioni, &richieste);
    QString messaggio;
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("true"));
    } catch (const ErroreServer& errore) {
        messaggio = errore.Messaggio();
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Connessione);
    }
    QVERIFY2(messaggio.isEmpty() == collegato, qPrintable(messaggio));
    if (!collegato) {
        QVERIFY2(messaggio.contains(cambiata ? QStringLiteral("è cambiata")
                                             : QStringLiteral("StrictHostKeyChecking yes")),
                 qPrintable(messaggio));
    }
    QCOMPARE(richieste.impronte.size(), chiesta ? 1 : 0);
    const QByteArray chiaveVera = Leggi(server_.ChiaveHostPubblica()).split(' ').value(1);
    const QByteArray dopo = leggiKnownHosts();
    QCOMPARE(dopo.contains(chiaveVera), registrata);
    if (!registrata) {
        QCOMPARE(dopo, prima);
    }
}

void TestAccessoSsh::cifrariOffertiRispettanoLaConfigurazione_data() {
    QTest::addColumn<QByteArray>("utente");  // the user's config file
    QTest::addColumn<QByteArray>("sistema"); // the system's
    QTest::addColumn<QString>("offerti");    // empty: the program's own choice
    QTest::newRow("nessuna riga Ciphers") << QByteArray() << QByteArray() << QString();
    QTest::newRow("Ciphers di un altro server")
        << QByteArray("Host altro.lan\n    Ciphers aes128-ctr\n") << QByteArray() << QString();
    QTest::newRow("Ciphers dell'utente")
        << QByteArray("Ciphers aes256-ctr,aes128-ctr\n") << QByteArray() << "aes256-ctr,aes128-ctr";
    QTest::newRow("Ciphers per questo server")
        << QByteArray("Host altro.lan\n    Ciphers aes128-ctr\nHost 127.0.0.1\n"
                      "    Ciphers chacha20-poly1305@openssh.com\n")
        << QByteArray() << "chacha20-poly1305@openssh.com";
    QTest::newRow("Ciphers del sistema")
        << QByteArray() << QByteArray("Ciphers aes192-ctr\n") << "aes192-ctr";
}

void TestAccessoSsh::cifrariOffertiRispettanoLaConfigurazione() {
    QFETCH(QByteArray, utente);
    QFETCH(QByteArray, sistema);
    QFETCH(QString, offerti);
    // The proxy reads the offer of the client's key exchange, which travels in clear.
    ProxyGuasti proxy(server_.Porta());
    QVERIFY(!proxy.Porta().isEmpty());
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella);
    server_.AggiungiPorta(cartella, proxy.Porta());
    Scrivi(cartella.filePath(QStringLiteral("config")), utente);
    Scrivi(cartella.filePath(QStringLiteral("ssh_config")), sistema);
    OpzioniSsh opzioni = server_.Opzioni(cartella.path());
    opzioni.leggiConfigurazione = true;
    opzioni.configurazioneSistema = cartella.filePath(QStringLiteral("ssh_config"));
    RemoteHostSsh remoto(opzioni, nullptr);
    // The connection works with what was agreed.
    remoto.RunCommand(QStringLiteral("root@127.0.0.1:") + proxy.Porta(), QStringLiteral("true"));
    const QList<QByteArray> risposta = proxy.Comando(QStringLiteral("cifrari")).split(' ');
    QCOMPARE(risposta.size(), 4);
    // The same list in both directions.
    QCOMPARE(risposta[3], risposta[2]);
    const QStringList lista = QString::fromLatin1(risposta[2]).split(QLatin1Char(','));
    if (!offerti.isEmpty()) {
        QCOMPARE(lista.join(QLatin1Char(',')), offerti);
        return;
    }
    // Without a word from the configuration: AES-GCM first where the processor has AES, and
    // chacha20-poly1305 among the rest; else libssh's own order, chacha20-poly1305 first.
    QCOMPARE(lista.value(0), ssh::HaAes() ? QStringLiteral("aes128-gcm@openssh.com")
                                          : QStringLiteral("chacha20-poly1305@openssh.com"));
    QVERIFY2(lista.contains(QStringLiteral("chacha20-poly1305@openssh.com")),
             qPrintable(lista.join(QLatin1Char(','))));
    QVERIFY2(lista.contains(QStringLiteral("aes256-gcm@openssh.com")),
             qPrintable(lista.join(QLatin1Char(','))));
}

void TestAccessoSsh::nomeUtenteOstileNonArrivaAlProxyCommand_data() {
    QTest::addColumn<QString>("utente"); // PWN stands for the path of the file it would create
    QTest::addColumn<bool>("ammesso");
    QTest::newRow("nome corretto") << "root" << true;
    QTest::newRow("sostituzione di comando") << "x$(touch${IFS}PWN)" << false;
    QTest::newRow("apici inversi") << "x`touch${IFS}PWN`" << false;
}

void TestAccessoSsh::nomeUtenteOstileNonArrivaAlProxyCommand() {
    QFETCH(QString, utente);
    QFETCH(bool, ammesso);
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella);
    const QString visto = cartella.filePath(QStringLiteral("visto"));
    const QString pwn = cartella.filePath(QStringLiteral("PWN"));
    // The ProxyCommand runs in a local shell with the login name in its line, as in
    // "ProxyCommand ssh -W %h:%p %r@bastione"; this one notes the name it got, then carries the
    // connection to the test server.
    Scrivi(cartella.filePath(QStringLiteral("config")),
           "Host 127.0.0.1\n    ProxyCommand bash -c 'echo \"$0\" > " + visto.toUtf8() +
               "; exec 3<>/dev/tcp/127.0.0.1/%p; cat <&3 & exec cat >&3' %r\n");
    OpzioniSsh opzioni = server_.Opzioni(cartella.path());
    opzioni.leggiConfigurazione = true;
    RemoteHostSsh remoto(opzioni, nullptr);
    const QString host = utente.replace(QStringLiteral("PWN"), pwn) +
                         QStringLiteral("@127.0.0.1:") + server_.Porta();
    if (ammesso) {
        // The configuration is read and the name reaches the ProxyCommand.
        remoto.RunCommand(host, QStringLiteral("true"));
        QCOMPARE(Leggi(visto), QByteArray("root\n"));
        return;
    }
    QString messaggio;
    ErroreServer::Tipo tipo = ErroreServer::Tipo::Operazione;
    try {
        remoto.RunCommand(host, QStringLiteral("true"));
        QFAIL("il nome utente doveva essere rifiutato");
    } catch (const ErroreServer& errore) {
        messaggio = errore.Messaggio();
        tipo = errore.TipoErrore();
    }
    QVERIFY2(!QFile::exists(pwn), "il nome utente ha eseguito un comando sul PC");
    QVERIFY(!QFile::exists(visto)); // the ProxyCommand never ran
    QCOMPARE(tipo, ErroreServer::Tipo::Connessione);
    QVERIFY2(messaggio.contains(QStringLiteral("Nome utente non valido")), qPrintable(messaggio));
}

void TestAccessoSsh::nomeDelServerRifiutatoDaLibssh_data() {
    QTest::addColumn<QString>("nome");
    QTest::newRow("punto esclamativo") << "server!prova";
    QTest::newRow("trattino basso") << "server_prova";
    QTest::newRow("percentuale") << "server%prova";
}

void TestAccessoSsh::nomeDelServerRifiutatoDaLibssh() {
    QFETCH(QString, nome);
    // A name that the address allows but libssh will not take: the user reads which setting
    // failed, at once, instead of a network error from a connection without a server.
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella);
    RichiesteRegistrate richieste;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    const QString host = QStringLiteral("root@") + nome + QStringLiteral(":") + server_.Porta();
    try {
        remoto.RunCommand(host, QStringLiteral("true"));
        QFAIL("il nome del server doveva essere rifiutato");
    } catch (const ErroreServer& errore) {
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Connessione);
        // libssh may add its own reason in brackets.
        const QString atteso = QStringLiteral("Impossibile collegarsi al server %1: impossibile "
                                              "impostare il nome del server \"%2\"")
                                   .arg(host, nome);
        QVERIFY2(errore.Messaggio().startsWith(atteso), qPrintable(errore.Messaggio()));
    }
    QVERIFY(richieste.domande.isEmpty());
}

void TestAccessoSsh::accessoRifiutato() {
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, false, true);
    // A key that the server does not know.
    EseguiLocale(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                  QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                  cartella.filePath(QStringLiteral("id_ed25519"))});
    QFile::remove(cartella.filePath(QStringLiteral("id_ed25519.pub")));
    RichiesteRegistrate richieste; // the password prompt is cancelled
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("true"));
        QFAIL("l'accesso doveva essere rifiutato");
    } catch (const ErroreServer& errore) {
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Annullato);
    }
    QCOMPARE(richieste.domande.size(), 1);
    // No .pub was written beside the key.
    QVERIFY(!QFile::exists(cartella.filePath(QStringLiteral("id_ed25519.pub"))));
}

void TestAccessoSsh::accessoConPassword_data() {
    QTest::addColumn<QStringList>("risposte");
    QTest::addColumn<bool>("riesce");
    QTest::newRow("password giusta") << QStringList{server_.Password()} << true;
    QTest::newRow("password sbagliata") << QStringList{QStringLiteral("sbagliata")} << false;
}

void TestAccessoSsh::accessoConPassword() {
    QFETCH(QStringList, risposte);
    QFETCH(bool, riesce);
    QTemporaryDir cartella;
    server_.PreparaCartellaSsh(cartella, false, true);
    RichiesteRegistrate richieste;
    richieste.risposte = risposte;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    const QString host = server_.UtentePassword() + QStringLiteral("@127.0.0.1:") + server_.Porta();
    try {
        remoto.RunCommand(host, QStringLiteral("touch /tmp/accesso-con-password"));
        QVERIFY(riesce);
        QVERIFY(QFile::exists(server_.TmpServer() + QStringLiteral("/accesso-con-password")));
        QFile::remove(server_.TmpServer() + QStringLiteral("/accesso-con-password"));
    } catch (const ErroreServer& errore) {
        QVERIFY2(!riesce, qPrintable(errore.Messaggio()));
        // A wrong password is asked again until the user gives up: here the second prompt is
        // cancelled.
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Annullato);
    }
    QVERIFY(richieste.domande.first().contains(server_.UtentePassword()));
    QVERIFY(!richieste.domande.first().contains(server_.Password()));
}

void TestAccessoSsh::chiaveProtettaDaPassphrase_data() {
    QTest::addColumn<QString>("chiave");
    QTest::addColumn<QStringList>("risposte");
    QTest::addColumn<bool>("riesce");
    QTest::addColumn<QStringList>("domande"); // how each question begins
    const QString chiesta = QStringLiteral("Passphrase della chiave SSH ");
    const QString errata = QStringLiteral("Passphrase errata. ");
    const QString password = QStringLiteral("Password di root@");
    // "accettata": the server's key in OpenSSH's format, without KEY.pub; "sconosciuta": a key
    // the server does not know, with KEY.pub; "pem": an RSA key in the old PEM format, unknown
    // to the server, without KEY.pub.
    QTest::newRow("passphrase giusta")
        << "accettata" << QStringList{passphrase} << true << QStringList{chiesta};
    QTest::newRow("sbagliata, poi giusta")
        << "accettata" << QStringList{QStringLiteral("sbagliata"), passphrase} << true
        << QStringList{chiesta, errata};
    // A cancel skips the key: the password comes next (cancelled too here).
    QTest::newRow("annullata") << "accettata" << QStringList{} << false
                               << QStringList{chiesta, password};
    QTest::newRow("tre volte sbagliata")
        << "accettata" << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}
        << false << QStringList{chiesta, errata, errata, password};
    // A key that the server would refuse asks nothing.
    QTest::newRow("chiave che il server non conosce")
        << "sconosciuta" << QStringList{} << false << QStringList{password};
    // Here the public half cannot be read: the passphrase is asked, the key opens (no second
    // question) and is refused; OpenSSL's own prompt on a terminal never shows.
    QTest::newRow("formato PEM") << "pem" << QStringList{passphrase} << false
                                 << QStringList{chiesta, password};
}

void TestAccessoSsh::chiaveProtettaDaPassphrase() {
    QFETCH(QString, chiave);
    QFETCH(QStringList, risposte);
    QFETCH(bool, riesce);
    QFETCH(QStringList, domande);
    QTemporaryDir cartella;
    const bool pem = chiave == QLatin1String("pem");
    const QString file =
        cartella.filePath(pem ? QStringLiteral("id_rsa") : QStringLiteral("id_ed25519"));
    if (chiave == QLatin1String("accettata")) {
        server_.PreparaCartellaSsh(cartella);
        EseguiLocale(QStringLiteral("ssh-keygen"),
                     {QStringLiteral("-q"), QStringLiteral("-p"), QStringLiteral("-P"), QString(),
                      QStringLiteral("-N"), passphrase, QStringLiteral("-f"), file});
    } else {
        server_.PreparaCartellaSsh(cartella, false, true);
        QStringList argomenti{QStringLiteral("-q"),
                              QStringLiteral("-t"),
                              pem ? QStringLiteral("rsa") : QStringLiteral("ed25519"),
                              QStringLiteral("-N"),
                              passphrase,
                              QStringLiteral("-f"),
                              file};
        if (pem) {
            argomenti << QStringLiteral("-m") << QStringLiteral("PEM");
        }
        EseguiLocale(QStringLiteral("ssh-keygen"), argomenti);
        if (pem) {
            QFile::remove(file + QStringLiteral(".pub"));
        }
    }
    // The key really is protected: without the passphrase it gives nothing.
    QVERIFY(QFile::exists(file));
    QVERIFY(EseguiLocale(QStringLiteral("ssh-keygen"), {QStringLiteral("-y"), QStringLiteral("-P"),
                                                        QString(), QStringLiteral("-f"), file})
                .isEmpty());

    RichiesteRegistrate richieste;
    richieste.risposte = risposte;
    RemoteHostSsh remoto(server_.Opzioni(cartella.path()), &richieste);
    try {
        remoto.RunCommand(server_.Host(), QStringLiteral("true"));
        QVERIFY(riesce);
    } catch (const ErroreServer& errore) {
        QVERIFY2(!riesce, qPrintable(errore.Messaggio()));
        QCOMPARE(errore.TipoErrore(), ErroreServer::Tipo::Annullato);
    }
    QCOMPARE(richieste.domande.size(), domande.size());
    for (qsizetype i = 0; i < domande.size(); ++i) {
        QVERIFY2(richieste.domande.at(i).startsWith(domande.at(i)),
                 qPrintable(richieste.domande.at(i)));
        QVERIFY(!richieste.domande.at(i).contains(passphrase));
        // The question names the key file.
        if (domande.at(i).startsWith(QLatin1String("Passphrase"))) {
            QVERIFY2(richieste.domande.at(i).contains(QDir::toNativeSeparators(file)),
                     qPrintable(richieste.domande.at(i)));
        }
    }
    if (riesce) {
        // Nothing was kept: the next connection asks again.
        remoto.ChiudiTutto();
        richieste.domande.clear();
        richieste.risposte = {passphrase};
        remoto.RunCommand(server_.Host(), QStringLiteral("true"));
        QCOMPARE(richieste.domande.size(), 1);
    }
}

void TestAccessoSsh::portaChiusaFallisceSubito() {
    QTcpServer occupata;
    QVERIFY(occupata.listen(QHostAddress::LocalHost));
    const quint16 porta = occupata.serverPort();
    occupata.close(); // now nobody listens there
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
    QElapsedTimer tempo;
    tempo.start();
    try {
        remoto.RunCommand(QStringLiteral("127.0.0.1:%1").arg(porta), QStringLiteral("true"));
        QFAIL("nessun server su quella porta");
    } catch (const ErroreServer& errore) {
        QVERIFY2(errore.Messaggio().contains(QStringLiteral("rifiutata")),
                 qPrintable(errore.Messaggio()));
        QVERIFY(errore.Messaggio().contains(QStringLiteral("127.0.0.1:%1").arg(porta)));
    }
    QVERIFY(tempo.elapsed() < 3000);
}

void TestAccessoSsh::serverMutoFallisceEntroIlTempo() {
    // A server that accepts the connection and never says a word.
    QTcpServer muto;
    QVERIFY(muto.listen(QHostAddress::LocalHost));
    RemoteHostSsh remoto(server_.OpzioniClient(), nullptr);
    QElapsedTimer tempo;
    tempo.start();
    QVERIFY_THROWS_EXCEPTION(
        ErroreServer, remoto.RunCommand(QStringLiteral("127.0.0.1:%1").arg(muto.serverPort()),
                                        QStringLiteral("true")));
    // The limit is 3 s in these tests' options.
    QVERIFY2(tempo.elapsed() < 6000, qPrintable(QString::number(tempo.elapsed())));
}

QTEST_GUILESS_MAIN(TestAccessoSsh)
#include "test_accesso_ssh.moc"
