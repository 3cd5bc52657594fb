// Measures the remote host, the listing, the window's first display and its transfers against
// OpenSSH's own client doing the same work over one multiplexed connection, in the same run,
// on loopback and through a delaying proxy. Prints one line per figure with its target and
// exits non-zero when a target is missed.
//
//   bench_travasatore SERVER_ENV PORTA_PROXY RTT_MS
#include "ServerEnv.h"
#include "server/ElencoCartella.h"
#include "server/RemoteHostSsh.h"
#include "transfer_window/FormCopia.h"
#include "transfer_window/Servizi.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sys/resource.h>

namespace {

double Secondi(const std::function<void()>& lavoro, int volte = 1) {
    QElapsedTimer tempo;
    tempo.start();
    for (int i = 0; i < volte; ++i) {
        lavoro();
    }
    return tempo.nsecsElapsed() / 1e9 / volte;
}

// Ours and OpenSSH's in turns, the best of each: a single run pays the first touch of the
// page cache and of the server's file, whichever side goes first.
std::pair<double, double> ATurni(const std::function<void()>& nostro,
                                 const std::function<void()>& loro, int giri = 3) {
    double migliorNostro = 1e9;
    double migliorLoro = 1e9;
    for (int i = 0; i < giri; ++i) {
        migliorNostro = std::min(migliorNostro, Secondi(nostro));
        migliorLoro = std::min(migliorLoro, Secondi(loro));
    }
    return {migliorNostro, migliorLoro};
}

bool tuttiRaggiunti = true;

void Riga(const QString& nome, double valore, const QString& unita, const QString& obiettivo,
          bool raggiunto) {
    tuttiRaggiunti = tuttiRaggiunti && raggiunto;
    std::printf("%-62s %10.3f %-6s obiettivo %-14s %s\n", qPrintable(nome), valore,
                qPrintable(unita), qPrintable(obiettivo), raggiunto ? "OK" : "MANCATO");
    std::fflush(stdout);
}

void Info(const QString& nome, double valore, const QString& unita) {
    std::printf("%-62s %10.3f %s\n", qPrintable(nome), valore, qPrintable(unita));
    std::fflush(stdout);
}

// OpenSSH's client over one established master connection.
class OpenSsh {
public:
    OpenSsh(const QString& porta, const QString& cartella, const QString& chiave)
        : porta_(porta), cartella_(cartella) {
        comuni_ = {QStringLiteral("-o"),
                   QStringLiteral("ControlPath=") + cartella + QStringLiteral("/ctl"),
                   QStringLiteral("-o"),
                   QStringLiteral("UserKnownHostsFile=") + cartella +
                       QStringLiteral("/known_hosts"),
                   QStringLiteral("-o"),
                   QStringLiteral("StrictHostKeyChecking=yes"),
                   QStringLiteral("-o"),
                   QStringLiteral("BatchMode=yes"),
                   QStringLiteral("-i"),
                   chiave,
                   QStringLiteral("-F"),
                   QStringLiteral("/dev/null")};
        Esegui(QStringLiteral("ssh"),
               comuni_ + QStringList{QStringLiteral("-o"), QStringLiteral("ControlMaster=yes"),
                                     QStringLiteral("-o"), QStringLiteral("ControlPersist=600"),
                                     QStringLiteral("-fN"), QStringLiteral("-p"), porta_,
                                     QStringLiteral("root@127.0.0.1")});
    }
    ~OpenSsh() {
        Esegui(QStringLiteral("ssh"),
               comuni_ + QStringList{QStringLiteral("-O"), QStringLiteral("exit"),
                                     QStringLiteral("-p"), porta_,
                                     QStringLiteral("root@127.0.0.1")});
    }
    void Comando(const QString& comando) {
        Esegui(QStringLiteral("ssh"),
               comuni_ + QStringList{QStringLiteral("-p"), porta_, QStringLiteral("root@127.0.0.1"),
                                     comando});
    }
    void Scp(const QString& remoto, const QString& locale) {
        Esegui(QStringLiteral("scp"),
               comuni_ + QStringList{QStringLiteral("-q"), QStringLiteral("-P"), porta_,
                                     QStringLiteral("root@127.0.0.1:") + remoto, locale});
    }
    void SftpBatch(const QStringList& righe) {
        QFile batch(cartella_ + QStringLiteral("/batch"));
        batch.open(QIODevice::WriteOnly);
        batch.write(righe.join(QLatin1Char('\n')).toUtf8() + '\n');
        batch.close();
        Esegui(QStringLiteral("sftp"),
               comuni_ + QStringList{QStringLiteral("-q"), QStringLiteral("-b"), batch.fileName(),
                                     QStringLiteral("-P"), porta_,
                                     QStringLiteral("root@127.0.0.1")});
    }
    // The same five commands and one fetch as a listing.
    void Elenco(const QString& cartella, const QString& locale) {
        Comando(QStringLiteral("ls -p -X -r  ") + cartella +
                QStringLiteral(" | grep '/' > /tmp/b.1"));
        Comando(QStringLiteral("unix2dos /tmp/b.1 /tmp/b.1.dos"));
        Comando(QStringLiteral("unix2dos /tmp/b.1 /tmp/b.1.dos"));
        Scp(QStringLiteral("/tmp/b.1.dos"), locale);
        Comando(QStringLiteral("rm -f /tmp/b.1"));
        Comando(QStringLiteral("rm -f /tmp/b.1.dos"));
    }

private:
    static void Esegui(const QString& programma, const QStringList& argomenti) {
        QProcess processo;
        processo.start(programma, argomenti);
        processo.waitForFinished(-1);
        if (processo.exitCode() != 0) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(programma),
                         processo.readAllStandardError().constData());
        }
    }
    QString porta_;
    QString cartella_;
    QStringList comuni_;
};

class Nessuno final : public Messaggi {
public:
    void MostraMessaggio(QWidget*, const QString& testo) override { ultimo = testo; }
    QString ultimo;
};
class Mezzogiorno final : public Orologio {
public:
    int SecondiDallaMezzanotte() override { return 43200; }
};

long PiccoMemoriaKiB() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_maxrss;
}

long MemoriaAttualeKiB() {
    QFile stato(QStringLiteral("/proc/self/statm"));
    stato.open(QIODevice::ReadOnly);
    const QList<QByteArray> campi = stato.readAll().split(' ');
    return campi.size() > 1 ? campi[1].toLong() * 4 : 0;
}

struct Ambiente {
    QString nome;
    QString porta;
    double rtt; // seconds, 0 on loopback
};

} // namespace

int main(int argc, char** argv) {
    QApplication applicazione(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "uso: %s SERVER_ENV PORTA_PROXY RTT_MS\n", argv[0]);
        return 2;
    }
    auto env = LeggiEnv(QString::fromLocal8Bit(argv[1]));
    const QString fixture = env[QStringLiteral("FIXTURE")];
    QTemporaryDir lavoro;
    QTemporaryDir impostazioni;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, impostazioni.path());
    const QString chiave = env[QStringLiteral("CHIAVE")];
    QFile pubblica(env[QStringLiteral("HOSTKEY")]);
    pubblica.open(QIODevice::ReadOnly);
    const QByteArray chiaveHost = pubblica.readAll().split(' ').mid(0, 2).join(' ');

    const std::vector<Ambiente> ambienti = {
        {QStringLiteral("loopback"), env[QStringLiteral("PORTA")], 0.0},
        {QStringLiteral("proxy"), QString::fromLocal8Bit(argv[2]),
         QString::fromLocal8Bit(argv[3]).toDouble() / 1000.0}};

    // Idle memory before any large copy, for the 1 GiB figure.
    long memoriaAPiccoPrima = 0;

    for (const Ambiente& a : ambienti) {
        const QString cartellaSsh = lavoro.filePath(a.nome);
        QDir().mkpath(cartellaSsh);
        QFile::copy(chiave, cartellaSsh + QStringLiteral("/id_ed25519"));
        QFile known(cartellaSsh + QStringLiteral("/known_hosts"));
        known.open(QIODevice::WriteOnly);
        known.write("[127.0.0.1]:" + a.porta.toLatin1() + ' ' + chiaveHost + '\n');
        known.close();
        OpzioniSsh opzioni;
        opzioni.cartellaSsh = cartellaSsh;
        opzioni.leggiConfigurazione = false;
        opzioni.usaAgente = false;
        const QString host = QStringLiteral("root@127.0.0.1:") + a.porta;
        RemoteHostSsh remoto(opzioni, nullptr);
        OpenSsh ssh(a.porta, cartellaSsh, chiave);
        const bool proxy = a.rtt > 0;
        const QString locale = lavoro.filePath(a.nome + QStringLiteral("-file"));
        QString uscita;
        std::printf(
            "== %s%s\n", qPrintable(a.nome),
            proxy ? qPrintable(QStringLiteral(" (%1 ms di andata e ritorno)").arg(a.rtt * 1000))
                  : "");

        // One command.
        remoto.RunCommand(host, QStringLiteral("true"));
        const int volte = proxy ? 10 : 50;
        const double nostro =
            Secondi([&] { remoto.RunCommand(host, QStringLiteral("true")); }, volte);
        const double loro = Secondi([&] { ssh.Comando(QStringLiteral("true")); }, volte);
        if (proxy) {
            Riga(QStringLiteral("RunCommand, giri di andata e ritorno"), nostro / a.rtt,
                 QStringLiteral("giri"), QStringLiteral("~1 (<= 1.5)"), nostro / a.rtt <= 1.5);
        } else {
            Riga(QStringLiteral("RunCommand / ssh true"), nostro / loro, QStringLiteral("x"),
                 QStringLiteral("<= 0.1"), nostro / loro <= 0.1);
        }

        // One whole listing.
        const auto elenco = [&] {
            ElencaCartellaServer(remoto, host, QStringLiteral("/usr/orvena/DOCBON/750/"),
                                 QStringLiteral("/tmp/43200.1"), locale, false);
        };
        const double nostroElenco = Secondi(elenco, volte);
        const double loroElenco = Secondi(
            [&] { ssh.Elenco(QStringLiteral("/usr/orvena/DOCBON/750/"), locale); }, proxy ? 3 : 10);
        if (proxy) {
            Riga(QStringLiteral("elenco, giri di andata e ritorno"), nostroElenco / a.rtt,
                 QStringLiteral("giri"), QStringLiteral("<= 3"), nostroElenco / a.rtt <= 3);
        } else {
            Riga(QStringLiteral("elenco / ssh + scp"), nostroElenco / loroElenco,
                 QStringLiteral("x"), QStringLiteral("<= 0.2"), nostroElenco / loroElenco <= 0.2);
        }

        // 256 MiB.
        const double mib = 256.0;
        if (!proxy) {
            memoriaAPiccoPrima = MemoriaAttualeKiB();
        }
        const auto [nostroGrande, loroGrande] = ATurni(
            [&] {
                remoto.FetchFile(host, QStringLiteral("/usr/orvena/bench/256M.bin"), locale,
                                 uscita);
            },
            [&] { ssh.SftpBatch({QStringLiteral("get /usr/orvena/bench/256M.bin ") + locale}); });
        Info(QStringLiteral("256 MiB, nostro MB/s"), mib * 1.048576 / nostroGrande,
             QStringLiteral("MB/s"));
        Info(QStringLiteral("256 MiB, sftp MB/s"), mib * 1.048576 / loroGrande,
             QStringLiteral("MB/s"));
        const double rapportoGrande = loroGrande / nostroGrande;
        Riga(QStringLiteral("256 MiB, velocità / sftp"), rapportoGrande, QStringLiteral("x"),
             proxy ? QStringLiteral(">= 3") : QStringLiteral(">= 1.5"),
             rapportoGrande >= (proxy ? 3.0 : 1.5));

        // 500 files of 8 KiB, one after the other.
        QStringList batch;
        for (int i = 0; i < 500; ++i) {
            batch << QStringLiteral("get /usr/orvena/bench/piccoli/%1.bin %2/p%1")
                         .arg(i)
                         .arg(lavoro.path());
        }
        QList<DocumentoPreannunciato> piccoli;
        for (int i = 0; i < 500; ++i) {
            piccoli.push_back({QStringLiteral("/usr/orvena/bench/piccoli/%1.bin").arg(i),
                               lavoro.filePath(QStringLiteral("p%1").arg(i))});
        }
        const auto [nostriPiccoli, loroPiccoli] = ATurni(
            [&] {
                // As the window does: the documents are announced, then fetched in order.
                remoto.Preannuncia(host, piccoli);
                for (int i = 0; i < 500; ++i) {
                    remoto.FetchFile(host,
                                     QStringLiteral("/usr/orvena/bench/piccoli/%1.bin").arg(i),
                                     lavoro.filePath(QStringLiteral("p%1").arg(i)), uscita);
                }
            },
            [&] { ssh.SftpBatch(batch); });
        Riga(QStringLiteral("500 x 8 KiB / sftp batch"), nostriPiccoli / loroPiccoli,
             QStringLiteral("x"), proxy ? QStringLiteral("<= 0.3") : QStringLiteral("<= 0.4"),
             nostriPiccoli / loroPiccoli <= (proxy ? 0.3 : 0.4));

        // The window's first display in mode Bonifici, connection set-up included.
        {
            Nessuno messaggi;
            Mezzogiorno orologio;
            RemoteHostSsh nuovo(opzioni, nullptr);
            Servizi servizi;
            servizi.messaggi = &messaggi;
            servizi.orologio = &orologio;
            servizi.remoteHost = &nuovo;
            FormCopia form(servizi);
            form.HostIP = host;
            form.CodiceDitta = QStringLiteral("750");
            form.FormOpzione = QStringLiteral("BONIFICI");
            const double finestra = Secondi([&] { form.CaricaFinestra(); });
            const double loroFinestra = Secondi([&] {
                for (int i = 0; i < 12; ++i) {
                    ssh.Elenco(QStringLiteral("/usr/orvena/DOCBON/750/"), locale);
                }
            });
            Info(QStringLiteral("prima visualizzazione, secondi"), finestra, QStringLiteral("s"));
            if (proxy) {
                Riga(QStringLiteral("prima visualizzazione / 12 elenchi OpenSSH"),
                     finestra / loroFinestra, QStringLiteral("x"), QStringLiteral("<= 0.15"),
                     finestra / loroFinestra <= 0.15);
                Riga(QStringLiteral("prima visualizzazione"), finestra, QStringLiteral("s"),
                     QStringLiteral("< 1"), finestra < 1.0);
            } else {
                Info(QStringLiteral("prima visualizzazione / 12 elenchi OpenSSH"),
                     finestra / loroFinestra, QStringLiteral("x"));
            }
        }

        // Transfers through the window: 500 selected documents, then one of 256 MiB.
        for (const auto& [ditta, nome, tempoSftp] :
             std::vector<std::tuple<QString, QString, double>>{
                 {QStringLiteral("901"), QStringLiteral("500 documenti da 8 KiB"), loroPiccoli},
                 {QStringLiteral("902"), QStringLiteral("un documento da 256 MiB"), loroGrande}}) {
            Nessuno messaggi;
            Mezzogiorno orologio;
            Servizi servizi;
            servizi.messaggi = &messaggi;
            servizi.orologio = &orologio;
            servizi.remoteHost = &remoto;
            const QString destinazione = lavoro.filePath(a.nome + QStringLiteral("-dest-") + ditta);
            QDir().mkpath(destinazione);
            ArchivioUtente().setValue(QStringLiteral("DirBonifici"),
                                      destinazione + QLatin1Char('/'));
            FormCopia form(servizi);
            form.HostIP = host;
            form.CodiceDitta = ditta;
            form.FormOpzione = QStringLiteral("BONIFICI");
            form.CaricaFinestra();
            form.ListOrigine->selectAll();
            // Each click copies the same documents again, over the copies of the click before.
            double trasferimento = 1e9;
            for (int giro = 0; giro < 3; ++giro) {
                trasferimento = std::min(trasferimento, Secondi([&] { form.PicOk->click(); }));
            }
            if (messaggi.ultimo != QLatin1String("Trasferimento completato")) {
                std::fprintf(stderr, "trasferimento: %s\n", qPrintable(messaggi.ultimo));
            }
            const bool molti = ditta == QLatin1String("901");
            const double rapporto = molti ? trasferimento / tempoSftp : tempoSftp / trasferimento;
            const QString obiettivo =
                molti ? (proxy ? QStringLiteral("<= 0.3") : QStringLiteral("<= 0.4"))
                      : (proxy ? QStringLiteral(">= 3") : QStringLiteral(">= 1.5"));
            const bool raggiunto =
                molti ? rapporto <= (proxy ? 0.3 : 0.4) : rapporto >= (proxy ? 3.0 : 1.5);
            Riga(QStringLiteral("finestra, %1 / sftp").arg(nome), rapporto, QStringLiteral("x"),
                 obiettivo, raggiunto);
        }

        if (!proxy) {
            // 1 GiB: the peak memory above the idle program.
            const long prima = PiccoMemoriaKiB();
            remoto.FetchFile(host, QStringLiteral("/usr/orvena/bench/1G.bin"), locale, uscita);
            const long picco = PiccoMemoriaKiB();
            const double sopra = (std::max(picco, prima) - memoriaAPiccoPrima) / 1024.0;
            Riga(QStringLiteral("1 GiB, memoria di picco sopra il programma a riposo"), sopra,
                 QStringLiteral("MiB"), QStringLiteral("< 32"), sopra < 32.0);
            QFile::remove(locale);
        }
    }
    std::printf("%s\n",
                tuttiRaggiunti ? "tutti gli obiettivi raggiunti" : "alcuni obiettivi mancati");
    return tuttiRaggiunti ? 0 : 1;
}
