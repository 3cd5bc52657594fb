/*
 * Reads what the server script recorded about the test server and turns it into host strings,
 * client SSH folders, hermetic options and views of the server's /tmp. It also drives the
 * fault-injecting proxy over its standard streams and answers SSH prompts on the test's behalf.
 * ProxyGuasti talks to the proxy line by line: it waits for "PRONTO <port>" at start and for a
 * line starting with "OK" after each command, giving up after 30 seconds.
 */
#include "supporto/ServerTest.h"

#include "supporto/DatiServerTest.h"

#include "server/pc/FileParziale.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <algorithm>

ServerTest::ServerTest() {
    const QString percorso = qEnvironmentVariable("TRAVASATORE_SERVER_TEST");
    // Without the file, every field stays empty, so Valido() is false and callers are expected to
    // skip.
    if (!QFile::exists(percorso)) {
        return;
    }
    auto valori = LeggiDatiServerTest(percorso);
    porta_ = valori[QStringLiteral("PORTA")];
    stato_ = valori[QStringLiteral("STATO")];
    chiave_ = valori[QStringLiteral("CHIAVE")];
    hostKey_ = valori[QStringLiteral("HOSTKEY")];
    utentePassword_ = valori[QStringLiteral("UTENTE_PASSWORD")];
    password_ = valori[QStringLiteral("PASSWORD")];
    discoPiccolo_ = valori[QStringLiteral("DISCO_PICCOLO")];
    fixture_ = valori[QStringLiteral("FIXTURE")];
    vuoto_ = stato_ + QStringLiteral("/known_hosts_vuoto");
    // Opening for writing creates an empty file in the state folder; Opzioni points both
    // system-wide files at it.
    QFile(vuoto_).open(QIODevice::WriteOnly);
}

QString ServerTest::Host() const {
    return QStringLiteral("root@127.0.0.1:") + porta_;
}

QString ServerTest::HostSenzaSftp() const {
    return HostUtente(QStringLiteral("senzasftp"));
}

QString ServerTest::HostUtente(const QString& utente) const {
    return utente + QStringLiteral("@127.0.0.1:") + porta_;
}

QString ServerTest::PreparaCartellaSsh(const QTemporaryDir& cartella, bool sconosciuto,
                                       bool senzaChiave) const {
    // sconosciuto passes no ports, so known_hosts does not list the server; senzaChiave passes an
    // empty key.
    PreparaCartellaClient(cartella.path(), senzaChiave ? QString() : chiave_, hostKey_,
                          sconosciuto ? QStringList() : QStringList{porta_});
    return cartella.path();
}

void ServerTest::AggiungiPorta(const QTemporaryDir& cartella, const QString& porta) const {
    QFile known(QDir(cartella.path()).filePath(QStringLiteral("known_hosts")));
    // Append keeps the lines already there and adds one for the proxy's port.
    known.open(QIODevice::Append);
    known.write(RigaKnownHosts(porta, hostKey_));
}

ProxyGuasti::ProxyGuasti(const QString& portaServer) {
    // The proxy's errors go straight to the test's stderr, which leaves stdout for the PRONTO and
    // OK lines.
    processo_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    processo_.start(
        QStringLiteral("python3"),
        {QStringLiteral(TRAVASATORE_TEST_SORGENTI "/supporto/proxy_guasti.py"), portaServer});
    processo_.waitForStarted();
    QElapsedTimer tempo;
    tempo.start();
    while (porta_.isEmpty() && tempo.elapsed() < 30000) {
        if (!processo_.canReadLine()) {
            processo_.waitForReadyRead(1000);
            continue;
        }
        const QByteArray riga = processo_.readLine().trimmed();
        if (riga.startsWith("PRONTO ")) {
            // For example, "PRONTO 40123" gives "40123". If no such line arrives within 30
            // seconds, porta_ stays empty.
            porta_ = QString::fromLatin1(riga.mid(7));
        }
    }
}

ProxyGuasti::~ProxyGuasti() {
    processo_.closeWriteChannel();
    // Closing standard input asks the proxy to end. If it is still running after 2 seconds, it is
    // killed.
    if (!processo_.waitForFinished(2000)) {
        processo_.kill();
        processo_.waitForFinished();
    }
}

QByteArray ProxyGuasti::Comando(const QString& comando) {
    processo_.write(comando.toLatin1() + '\n');
    processo_.waitForBytesWritten();
    QElapsedTimer tempo;
    tempo.start();
    while (tempo.elapsed() < 30000) {
        if (!processo_.canReadLine()) {
            processo_.waitForReadyRead(1000);
            continue;
        }
        const QByteArray riga = processo_.readLine().trimmed();
        // Lines that do not start with "OK" are skipped. If none arrives within 30 seconds, an
        // empty array is returned.
        if (riga.startsWith("OK")) {
            return riga;
        }
    }
    return {};
}

OpzioniSsh ServerTest::Opzioni(const QString& cartellaSsh) const {
    OpzioniSsh opzioni;
    opzioni.cartellaSsh = cartellaSsh;
    opzioni.leggiConfigurazione = false;
    // An empty file: no system-wide known hosts, and no system configuration for the tests that
    // turn the reading on.
    opzioni.knownHostsGlobale = vuoto_;
    opzioni.configurazioneSistema = vuoto_;
    opzioni.usaAgente = false;
    opzioni.secondiConnessione = 3;
    opzioni.secondiInattivita = 30;
    return opzioni;
}

QStringList ServerTest::FileInTmp(const QString& tmp) const {
    const auto tutte = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QStringList trovati;
    // An empty tmp means the server's own /tmp.
    for (const QFileInfo& voce : QDir(tmp.isEmpty() ? TmpServer() : tmp).entryInfoList(tutte)) {
        // A private folder is not counted as an entry itself; only its contents are, as
        // "folder/name". For example, ".travasatore-ab" holding "x", plus a plain file "y", gives
        // ".travasatore-ab/x" and "y", while an empty private folder adds nothing.
        if (voce.isDir() && !voce.isSymLink() &&
            voce.fileName().startsWith(QLatin1String(".travasatore-"))) {
            for (const QString& dentro : QDir(voce.filePath()).entryList(tutte)) {
                trovati << voce.fileName() + QLatin1Char('/') + dentro;
            }
        } else {
            trovati << voce.fileName();
        }
    }
    return trovati;
}

QStringList ServerTest::CartellePrivateInTmp() const {
    return QDir(TmpServer())
        .entryList({QStringLiteral(".travasatore-*")},
                   QDir::AllEntries | QDir::Hidden | QDir::System);
}

bool RichiesteRegistrate::AccettaChiaveSconosciuta(const QString&, const QString&,
                                                   const QString& impronta) {
    impronte << impronta;
    return accetta;
}

bool RichiesteRegistrate::ChiediRisposta(const QString&, const QString& domanda, bool,
                                         QString& risposta) {
    domande << domanda;
    // The question is recorded even when no answer is left, and returning false cancels the
    // prompt.
    if (risposte.isEmpty()) {
        return false;
    }
    risposta = risposte.takeFirst();
    return true;
}

void ServerTest::RegistraChiaveDiversa(const QTemporaryDir& cartella) const {
    const QString altra = QDir(cartella.path()).filePath(QStringLiteral("altra"));
    // This makes a fresh ed25519 key pair with an empty passphrase in the file "altra" and its
    // ".pub".
    EseguiLocale(QStringLiteral("ssh-keygen"),
                 {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                  QStringLiteral("-N"), QString(), QStringLiteral("-f"), altra});
    const QByteArray pubblica = Leggi(altra + QStringLiteral(".pub")).trimmed();
    // known_hosts is rewritten with this single line. The split keeps only the key type and the
    // key, dropping the trailing comment: "ssh-ed25519 AAAA… user@h" becomes "ssh-ed25519 AAAA…".
    Scrivi(QDir(cartella.path()).filePath(QStringLiteral("known_hosts")),
           "[127.0.0.1]:" + porta_.toLatin1() + ' ' + pubblica.split(' ').mid(0, 2).join(' ') +
               '\n');
}

QString ServerTest::TmpPiccola() const {
    QFile pid(stato_ + QStringLiteral("/pid"));
    if (!pid.open(QIODevice::ReadOnly)) {
        return {};
    }
    // For example, pid 4321 and state folder /s give /proc/4321/root/s/radice-tmppiena/tmp.
    // Without a pid file, the result is empty.
    return QStringLiteral("/proc/") + QString::fromLatin1(pid.readAll()).trimmed() +
           QStringLiteral("/root") + stato_ + QStringLiteral("/radice-tmppiena/tmp");
}

bool ServerTest::RiempiTmpPiccola(qint64 liberi) const {
    QFile pieno(TmpPiccola() + QStringLiteral("/riempimento"));
    if (!pieno.open(QIODevice::WriteOnly)) {
        return false;
    }
    const QByteArray blocco(4096, 'x');
    // Writes 4 KiB blocks until a write or flush falls short, which is taken to mean the file
    // system is full.
    while (pieno.write(blocco) == blocco.size() && pieno.flush()) {
    }
    pieno.close();
    // Then it shrinks the file by liberi bytes, never below zero. It returns false if the file
    // could not be opened or resized.
    return pieno.resize(std::max<qint64>(0, pieno.size() - liberi));
}
