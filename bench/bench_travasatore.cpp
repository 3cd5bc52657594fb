// Measures the remote host, the listing, the window's first display and its transfers against
// OpenSSH's own client doing the same work over one multiplexed connection, in the same run,
// on loopback and through a delaying proxy. Prints one line per figure with its target and
// exits non-zero when a target is missed.
//
//   bench_travasatore SERVER_ENV PORTA_PROXY RTT_MS [PORTA:MS_ANDATA ...]
//   bench_travasatore SERVER_ENV PORTA_PROXY RTT_MS fissato|accessibilita
//
// Each PORTA:MS_ANDATA is a proxy that delays by MS_ANDATA milliseconds each way: the round-trip
// section measures through each of them and on loopback, and counts the round trips of the link
// that each figure pays, (time through the proxy - time on loopback) / (2 x MS_ANDATA).
// With `fissato` only the large and small copies run, on loopback, together with the machine's
// own limits: the caller has pinned the server to one core and this process (so both clients)
// to the other, so a single-threaded client has a core of its own. With `accessibilita` only the
// transfers through the window run, pinned the same way, in a session whose accessibility
// bridge is on (the caller provides the AT-SPI bus and a display).
// BENCH_SOLO=grande,piccoli,... runs only the named sections and environments (for profiling):
// comando, elenco, grande, piccoli, visualizzazione, giri, finestra, memoria, limiti; loopback,
// proxy, fissato, accessibilita. A group none of whose names is listed runs whole. The round-trip
// section (giri) runs with the loopback or the proxy environment.
#include "DatiServerTest.h"
#include "server/ElencoCartella.h"
#include "server/ssh/RemoteHostSsh.h"
#include "transfer_window/FormCopia.h"
#include "transfer_window/Servizi.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace {

double Secondi(const std::function<void()>& lavoro, int volte = 1) {
    QElapsedTimer tempo;
    tempo.start();
    for (int i = 0; i < volte; ++i) {
        lavoro();
    }
    return tempo.nsecsElapsed() / 1e9 / volte;
}

// The best of three runs: the one least slowed by the machine's other work.
double MiglioreDiTre(const std::function<void()>& lavoro) {
    return std::min({Secondi(lavoro), Secondi(lavoro), Secondi(lavoro)});
}

// The median of a few measures in seconds: one turn slowed by the shared machine's other work
// moves it less than it moves a mean.
double Mediana(int volte, const std::function<double()>& misura) {
    std::vector<double> tempi;
    tempi.reserve(static_cast<size_t>(volte));
    for (int i = 0; i < volte; ++i) {
        tempi.push_back(misura());
    }
    std::sort(tempi.begin(), tempi.end());
    const size_t meta = tempi.size() / 2;
    return tempi.size() % 2 != 0 ? tempi[meta] : (tempi[meta - 1] + tempi[meta]) / 2;
}

double SecondiCpu(int chi) {
    rusage uso{};
    getrusage(chi, &uso);
    return uso.ru_utime.tv_sec + uso.ru_stime.tv_sec +
           (uso.ru_utime.tv_usec + uso.ru_stime.tv_usec) / 1e6;
}

// Client CPU seconds of each side, the least over the turns. OpenSSH's client is more than one
// process, so its clock comes from outside.
struct CpuTurni {
    std::function<double()> orologioLoro;
    double nostro = 1e9;
    double loro = 1e9;
};

// Ours and OpenSSH's in turns, the best of each: a single run pays the first touch of the
// page cache and of the server's file, whichever side goes first.
std::pair<double, double> ATurni(const std::function<void()>& nostro,
                                 const std::function<void()>& loro, CpuTurni* cpu = nullptr,
                                 int giri = 3) {
    double migliorNostro = 1e9;
    double migliorLoro = 1e9;
    for (int i = 0; i < giri; ++i) {
        const double nostraPrima = SecondiCpu(RUSAGE_SELF);
        migliorNostro = std::min(migliorNostro, Secondi(nostro));
        const double nostra = SecondiCpu(RUSAGE_SELF) - nostraPrima;
        const double loroPrima = cpu ? cpu->orologioLoro() : 0.0;
        migliorLoro = std::min(migliorLoro, Secondi(loro));
        if (cpu) {
            cpu->nostro = std::min(cpu->nostro, nostra);
            cpu->loro = std::min(cpu->loro, cpu->orologioLoro() - loroPrima);
        }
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

// A measure that did not do the work it times counts as a missed target.
void Controlla(bool fatto, const QString& che) {
    if (!fatto) {
        std::fprintf(stderr, "misura non valida: %s\n", qPrintable(che));
        tuttiRaggiunti = false;
    }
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
    // The command on a connection of its own, the master left alone: connection, key exchange,
    // login, channel and command. The first value of an option wins, so these go first.
    void ComandoSuConnessioneNuova(const QString& comando) {
        Esegui(QStringLiteral("ssh"),
               QStringList{QStringLiteral("-o"), QStringLiteral("ControlMaster=no"),
                           QStringLiteral("-o"), QStringLiteral("ControlPath=none")} +
                   comuni_ +
                   QStringList{QStringLiteral("-p"), porta_, QStringLiteral("root@127.0.0.1"),
                               comando});
    }
    void Scp(const QString& remoto, const QString& locale) {
        Esegui(QStringLiteral("scp"),
               comuni_ + QStringList{QStringLiteral("-q"), QStringLiteral("-P"), porta_,
                                     QStringLiteral("root@127.0.0.1:") + remoto, locale});
    }
    // Client CPU seconds so far: the processes started here and reaped (sftp, with the ssh it
    // starts and reaps) plus the multiplexing master, which left us at -fN.
    double SecondiCpuClient() {
        if (master_ == 0) {
            // "Master running (pid=N)"
            const QByteArray risposta =
                Esegui(QStringLiteral("ssh"),
                       comuni_ + QStringList{QStringLiteral("-O"), QStringLiteral("check"),
                                             QStringLiteral("-p"), porta_,
                                             QStringLiteral("root@127.0.0.1")});
            master_ = risposta.mid(risposta.indexOf("pid=") + 4).split(')').value(0).toLong();
        }
        QFile stato(QStringLiteral("/proc/%1/stat").arg(master_));
        stato.open(QIODevice::ReadOnly);
        const QByteArray testo = stato.readAll();
        // After the command name (which may hold spaces): state first, utime and stime 12th
        // and 13th, in clock ticks.
        const QList<QByteArray> campi = testo.mid(testo.lastIndexOf(')') + 2).split(' ');
        const double master = campi.value(11).toDouble() + campi.value(12).toDouble();
        return SecondiCpu(RUSAGE_CHILDREN) + master / static_cast<double>(sysconf(_SC_CLK_TCK));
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
    // The same five commands and one fetch as a listing: of the folders in it, or of its
    // documents (a folder of documents has no folders, and grep would fail on it).
    void Elenco(const QString& cartella, const QString& locale, bool documenti = false) {
        Comando(QStringLiteral("ls -p -X -r  ") + cartella +
                (documenti ? QStringLiteral(" | grep -v '/$' > /tmp/b.1")
                           : QStringLiteral(" | grep '/' > /tmp/b.1")));
        Comando(QStringLiteral("unix2dos /tmp/b.1 /tmp/b.1.dos"));
        Comando(QStringLiteral("unix2dos /tmp/b.1 /tmp/b.1.dos"));
        Scp(QStringLiteral("/tmp/b.1.dos"), locale);
        Comando(QStringLiteral("rm -f /tmp/b.1"));
        Comando(QStringLiteral("rm -f /tmp/b.1.dos"));
    }

private:
    // Returns what the program wrote on its standard error.
    static QByteArray Esegui(const QString& programma, const QStringList& argomenti) {
        QProcess processo;
        processo.start(programma, argomenti);
        processo.waitForFinished(-1);
        QByteArray errore = processo.readAllStandardError();
        if (processo.exitCode() != 0) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(programma), errore.constData());
        }
        return errore;
    }
    QString porta_;
    QString cartella_;
    QStringList comuni_;
    long master_ = 0;
};

class Nessuno final : public Messaggi {
public:
    void MostraMessaggio(QWidget*, const QString& testo) override { ultimo = testo; }
    QString ultimo;
};
class Mezzogiorno final : public Orologio {
public:
    int SecondiDallaMezzanotte() override { return 43200; }
    QDateTime Adesso() override { return QDateTime(QDate::currentDate(), QTime(12, 0)); }
};

// The window as the program opens it, in mode Bonifici for a company, its set-up run: from its
// creation, so that whatever it reads at its start counts.
class FinestraDiProva {
public:
    FinestraDiProva(RemoteHost& remoto, const QString& host, const QString& ditta) {
        servizi_.messaggi = &messaggi;
        servizi_.orologio = &orologio_;
        servizi_.remoteHost = &remoto;
        form = std::make_unique<FormCopia>(servizi_);
        form->HostIP = host;
        form->CodiceDitta = ditta;
        form->FormOpzione = QStringLiteral("BONIFICI");
        form->CaricaFinestra();
    }
    Q_DISABLE_COPY_MOVE(FinestraDiProva)
    ~FinestraDiProva() = default;

    Nessuno messaggi;
    std::unique_ptr<FormCopia> form;

private:
    Mezzogiorno orologio_;
    Servizi servizi_;
};

// The distinct listings that the first display in mode Bonifici makes for company 750, each
// once, as OpenSSH's client would: the dates, the first date's times (newest first), the first
// time's documents.
void ElenchiPrimaVisualizzazione(OpenSsh& ssh, const QString& locale) {
    const QString ditta = QStringLiteral("/usr/orvena/DOCBON/750/");
    ssh.Elenco(ditta, locale);
    ssh.Elenco(ditta + QStringLiteral("240116/"), locale);
    ssh.Elenco(ditta + QStringLiteral("240116/101500/"), locale, true);
}

// The sftp batch that fetches the 500 small files into the folder.
QStringList BatchPiccoli(const QString& cartella) {
    QStringList batch;
    for (int i = 0; i < 500; ++i) {
        batch << QStringLiteral("get /usr/orvena/bench/piccoli/%1.bin %2/p%1").arg(i).arg(cartella);
    }
    return batch;
}

// The peak resident memory since the start or since the last AzzeraPicco (VmHWM).
long PiccoMemoriaKiB() {
    QFile stato(QStringLiteral("/proc/self/status"));
    stato.open(QIODevice::ReadOnly);
    for (const QByteArray& riga : stato.readAll().split('\n')) {
        if (riga.startsWith("VmHWM:")) {
            return riga.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_maxrss;
}

// The peak starts again from the memory in use now, so that the next figure is one copy's own
// and not the window's or the journal's before it.
void AzzeraPicco() {
    QFile azzera(QStringLiteral("/proc/self/clear_refs"));
    if (azzera.open(QIODevice::WriteOnly)) {
        azzera.write("5");
    }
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
    QStringList sezioni;
};

const QStringList& AmbientiNoti() {
    static const QStringList ambienti = {QStringLiteral("loopback"), QStringLiteral("proxy"),
                                         QStringLiteral("fissato"),
                                         QStringLiteral("accessibilita")};
    return ambienti;
}

const QStringList& SezioniNote() {
    static const QStringList sezioni = {
        QStringLiteral("comando"),  QStringLiteral("elenco"),          QStringLiteral("grande"),
        QStringLiteral("piccoli"),  QStringLiteral("visualizzazione"), QStringLiteral("giri"),
        QStringLiteral("finestra"), QStringLiteral("memoria"),         QStringLiteral("limiti")};
    return sezioni;
}

// Whether the name passes BENCH_SOLO: listed, or none of its group listed.
bool Ammesso(const QStringList& gruppo, const QString& nome) {
    static const QStringList solo =
        qEnvironmentVariable("BENCH_SOLO").split(QLatin1Char(','), Qt::SkipEmptyParts);
    return solo.contains(nome) || std::none_of(gruppo.begin(), gruppo.end(),
                                               [&](const QString& n) { return solo.contains(n); });
}

// Whether the section runs in this environment, after BENCH_SOLO.
bool Scelta(const Ambiente& a, const QString& sezione) {
    return a.sezioni.contains(sezione) && Ammesso(AmbientiNoti(), a.nome) &&
           Ammesso(SezioniNote(), sezione);
}

// The rate in MB/s that `openssl speed` reaches with the cipher on 16 KiB blocks, on the
// cores this process may use.
double VelocitaCifrario(const QString& cifrario) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("speed"), QStringLiteral("-mr"), QStringLiteral("-seconds"),
                   QStringLiteral("1"), QStringLiteral("-bytes"), QStringLiteral("16384"),
                   QStringLiteral("-evp"), cifrario});
    openssl.waitForFinished(-1);
    // "+F:N:NOME:BYTE_AL_SECONDO"
    for (const QByteArray& riga : openssl.readAllStandardOutput().split('\n')) {
        if (riga.startsWith("+F:")) {
            return riga.split(':').value(3).toDouble() / 1e6;
        }
    }
    std::fprintf(stderr, "openssl speed %s: %s\n", qPrintable(cifrario),
                 openssl.readAllStandardError().constData());
    return 0.0;
}

// A heavy year of the journal of copies for the server so named: 40,000 lines, among them the
// four documents that the first display lists, which it then marks. Plain bytes, so that the
// same bench measures a program without the journal too.
int ScriviRegistroDiUnAnno(const QString& host) {
    const QString cartella = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(cartella);
    QFile registro(cartella + QStringLiteral("/registro-copie.csv"));
    registro.open(QIODevice::WriteOnly);
    QByteArray righe =
        QStringLiteral("\xEF\xBB\xBFData e ora della copia;Server;Indirizzo del "
                       "server;Ditta;Modalità;Documento sul server;Dimensione "
                       "(byte);Modificato sul server il;CRC (cksum);Copia sul PC\r\n")
            .toUtf8();
    constexpr int quante = 40000;
    for (int i = 0; i < quante; ++i) {
        const bool delLotto = i >= quante - 4;
        const QString documento =
            delLotto ? QStringList{QStringLiteral("BON0001.txt"), QStringLiteral("BON0002.txt"),
                                   QStringLiteral("BON0003.txt"), QStringLiteral("riepilogo")}
                           .at(i - (quante - 4))
                     : QStringLiteral("BON%1.txt").arg(i % 160, 4, 10, QLatin1Char('0'));
        const QString cartellaServer =
            delLotto ? QStringLiteral("240116/101500")
                     : QStringLiteral("%1/%2").arg(230101 + i / 160).arg(80000 + i % 7 * 1500);
        righe += QStringLiteral("17/01/2024 09:30:12;%1;127.0.0.1;750;Bonifici;/usr/orvena/DOCBON/"
                                "750/%2/%3;5120;16/01/2024 17:15:00;123456789;C:\\Users\\"
                                "Contabilita\\Documenti\\Banca\\%3\r\n")
                     .arg(host, cartellaServer, documento)
                     .toUtf8();
    }
    registro.write(righe);
    return quante;
}

OpzioniSsh OpzioniBench(const QString& cartellaSsh) {
    OpzioniSsh opzioni;
    opzioni.cartellaSsh = cartellaSsh;
    opzioni.leggiConfigurazione = false;
    opzioni.usaAgente = false;
    return opzioni;
}

// A link of the round-trip section: loopback, or a proxy that delays each way.
struct Collegamento {
    QString porta;
    int msAndata = 0;
};

// What the round-trip section measures on one link: medians, in seconds.
struct TempiCollegamento {
    double primaVisualizzazione = 0.0;
    double clicData = 0.0;
    double clicModalita = 0.0;
    double connessioneNostra = 0.0;
    double elenchiOpenSsh = 0.0;
    double connessioneOpenSsh = 0.0;
};

TempiCollegamento MisuraCollegamento(const Collegamento& collegamento, const QString& cartellaSsh,
                                     const QString& chiave, const QString& chiaveHost) {
    PreparaCartellaClient(cartellaSsh, chiave, chiaveHost, {collegamento.porta});
    const OpzioniSsh opzioni = OpzioniBench(cartellaSsh);
    const QString host = QStringLiteral("root@127.0.0.1:") + collegamento.porta;
    ScriviRegistroDiUnAnno(host);
    constexpr int volte = 5;
    TempiCollegamento t;

    // Each first display on a connection made anew; the last window stays open, its connection
    // up, for the clicks.
    std::unique_ptr<RemoteHostSsh> remoto;
    std::unique_ptr<FinestraDiProva> finestra;
    t.primaVisualizzazione = Mediana(volte, [&] {
        finestra.reset();
        remoto = std::make_unique<RemoteHostSsh>(opzioni, nullptr);
        return Secondi([&] {
            finestra = std::make_unique<FinestraDiProva>(*remoto, host, QStringLiteral("750"));
        });
    });
    FormCopia& form = *finestra->form;
    const auto documentiMostrati = [&](const QString& che) {
        Controlla(form.ListOrigine->count() > 0,
                  che + QStringLiteral(": nessun documento mostrato; ") +
                      finestra->messaggi.ultimo);
    };
    documentiMostrati(QStringLiteral("prima visualizzazione"));

    // From the first date to the second, each time: the way back is not timed.
    t.clicData = Mediana(volte, [&] {
        form.ComboDirOrvenaData->setCurrentIndex(0);
        const double secondi = Secondi([&] { form.ComboDirOrvenaData->setCurrentIndex(1); });
        documentiMostrati(QStringLiteral("clic su un'altra data"));
        return secondi;
    });
    t.clicModalita = Mediana(volte, [&] {
        form.OptBonifici->click();
        const double secondi = Secondi([&] { form.OptRibaPassive->click(); });
        Controlla(form.StatoCartellaServer().contains(QLatin1String("/RIBPAS/")),
                  QStringLiteral("clic su Riba passive: modalità non cambiata"));
        documentiMostrati(QStringLiteral("clic su Riba passive"));
        return secondi;
    });
    t.connessioneNostra = Mediana(volte, [&] {
        RemoteHostSsh nuovo(opzioni, nullptr);
        return Secondi([&] { nuovo.RunCommand(host, QStringLiteral("true")); });
    });

    OpenSsh ssh(collegamento.porta, cartellaSsh, chiave);
    const QString locale = cartellaSsh + QStringLiteral("/elenco");
    t.elenchiOpenSsh =
        Mediana(3, [&] { return Secondi([&] { ElenchiPrimaVisualizzazione(ssh, locale); }); });
    t.connessioneOpenSsh = Mediana(volte, [&] {
        return Secondi([&] { ssh.ComandoSuConnessioneNuova(QStringLiteral("true")); });
    });
    return t;
}

// Each figure on loopback and through each proxy, and the round trips of the link that it
// pays through each: what the proxy adds over loopback, in round trips of 2 x the delay.
void MisuraGiri(const QString& portaLoopback, const std::vector<Collegamento>& proxy,
                const QString& lavoro, const QString& chiave, const QString& chiaveHost) {
    QStringList ritardi;
    for (const Collegamento& c : proxy) {
        ritardi << QString::number(c.msAndata);
    }
    std::printf("== giri di andata e ritorno: loopback e proxy a %s ms per direzione (mediane)\n",
                qPrintable(ritardi.join(QStringLiteral(", "))));
    std::fflush(stdout);
    struct Misura {
        QString nome;
        double TempiCollegamento::*tempo;
        double massimoGiri; // 0: no target
    };
    const std::vector<Misura> misure = {
        {QStringLiteral("prima visualizzazione (connessione nuova)"),
         &TempiCollegamento::primaVisualizzazione, 10.0},
        {QStringLiteral("clic su un'altra data"), &TempiCollegamento::clicData, 2.0},
        {QStringLiteral("clic su un'altra modalità (Riba passive)"),
         &TempiCollegamento::clicModalita, 3.0},
        {QStringLiteral("programma, connessione nuova e un comando"),
         &TempiCollegamento::connessioneNostra, 0.0},
        {QStringLiteral("OpenSSH multiplexato, 3 elenchi distinti"),
         &TempiCollegamento::elenchiOpenSsh, 0.0},
        {QStringLiteral("OpenSSH, connessione nuova e true"),
         &TempiCollegamento::connessioneOpenSsh, 0.0},
    };
    const TempiCollegamento loopback = MisuraCollegamento(
        {portaLoopback, 0}, lavoro + QStringLiteral("/giri-0"), chiave, chiaveHost);
    for (const Misura& m : misure) {
        Info(QStringLiteral("%1, loopback, secondi").arg(m.nome), loopback.*m.tempo,
             QStringLiteral("s"));
    }
    for (const Collegamento& c : proxy) {
        const TempiCollegamento t = MisuraCollegamento(
            c, lavoro + QStringLiteral("/giri-%1").arg(c.msAndata), chiave, chiaveHost);
        const double rtt = 2.0 * c.msAndata / 1000.0;
        for (const Misura& m : misure) {
            const QString dove = QStringLiteral("%1, %2 ms").arg(m.nome).arg(c.msAndata);
            Info(dove + QStringLiteral(", secondi"), t.*m.tempo, QStringLiteral("s"));
            const double giri = (t.*m.tempo - loopback.*m.tempo) / rtt;
            if (m.massimoGiri > 0.0) {
                Riga(dove + QStringLiteral(", giri"), giri, QStringLiteral("giri"),
                     QStringLiteral("<= %1").arg(m.massimoGiri), giri <= m.massimoGiri);
            } else {
                Info(dove + QStringLiteral(", giri"), giri, QStringLiteral("giri"));
            }
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication applicazione(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr,
                     "uso: %s SERVER_ENV PORTA_PROXY RTT_MS [PORTA:MS_ANDATA ...]\n"
                     "     %s SERVER_ENV PORTA_PROXY RTT_MS fissato|accessibilita\n",
                     argv[0], argv[0]);
        return 2;
    }
    auto env = LeggiDatiServerTest(QString::fromLocal8Bit(argv[1]));
    const QString fixture = env[QStringLiteral("FIXTURE")];
    QTemporaryDir lavoro;
    QTemporaryDir impostazioni;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, impostazioni.path());
    // The journal of copies of the run's own, never the user's.
    QTemporaryDir datiUtente;
    qputenv("XDG_DATA_HOME", QFile::encodeName(datiUtente.path()));
    const QString chiave = env[QStringLiteral("CHIAVE")];

    const QStringList sezioni = {QStringLiteral("comando"),         QStringLiteral("elenco"),
                                 QStringLiteral("grande"),          QStringLiteral("piccoli"),
                                 QStringLiteral("visualizzazione"), QStringLiteral("finestra"),
                                 QStringLiteral("memoria")};
    const QString quarto = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    const bool fissato = quarto == QLatin1String("fissato");
    const bool accessibilita = quarto == QLatin1String("accessibilita");
    // The round-trip section's proxies.
    std::vector<Collegamento> proxyGiri;
    std::vector<Ambiente> ambienti;
    if (fissato) {
        ambienti.push_back(
            {QStringLiteral("fissato"),
             env[QStringLiteral("PORTA")],
             0.0,
             {QStringLiteral("limiti"), QStringLiteral("grande"), QStringLiteral("piccoli")}});
    } else if (accessibilita) {
        ambienti.push_back({QStringLiteral("accessibilita"),
                            env[QStringLiteral("PORTA")],
                            0.0,
                            {QStringLiteral("finestra")}});
    } else {
        for (int i = 4; i < argc; ++i) {
            const QStringList parti = QString::fromLocal8Bit(argv[i]).split(QLatin1Char(':'));
            proxyGiri.push_back({parti.value(0), parti.value(1).toInt()});
            if (parti.size() != 2 || proxyGiri.back().msAndata <= 0) {
                std::fprintf(stderr, "proxy non valido: %s (PORTA:MS_ANDATA)\n", argv[i]);
                return 2;
            }
        }
        ambienti.push_back(
            {QStringLiteral("loopback"), env[QStringLiteral("PORTA")], 0.0, sezioni});
        ambienti.push_back({QStringLiteral("proxy"), QString::fromLocal8Bit(argv[2]),
                            QString::fromLocal8Bit(argv[3]).toDouble() / 1000.0, sezioni});
    }

    // Idle memory before any large copy, for the peak of the whole run.
    long memoriaAPiccoPrima = 0;

    for (const Ambiente& a : ambienti) {
        if (std::none_of(a.sezioni.begin(), a.sezioni.end(),
                         [&](const QString& sezione) { return Scelta(a, sezione); })) {
            continue;
        }
        const QString cartellaSsh = lavoro.filePath(a.nome);
        PreparaCartellaClient(cartellaSsh, chiave, env[QStringLiteral("HOSTKEY")], {a.porta});
        const OpzioniSsh opzioni = OpzioniBench(cartellaSsh);
        const QString host = QStringLiteral("root@127.0.0.1:") + a.porta;
        RemoteHostSsh remoto(opzioni, nullptr);
        OpenSsh ssh(a.porta, cartellaSsh, chiave);
        const bool proxy = a.rtt > 0;
        const QString locale = lavoro.filePath(a.nome + QStringLiteral("-file"));
        QString uscita;
        QString titolo = a.nome;
        if (proxy) {
            titolo += QStringLiteral(" (%1 ms di andata e ritorno)").arg(a.rtt * 1000);
        } else if (fissato) {
            titolo += QStringLiteral(" (loopback, server sulla CPU 0, client sulla CPU 1)");
        } else if (accessibilita) {
            titolo += QStringLiteral(" (loopback, ponte di accessibilità acceso, server sulla "
                                     "CPU 0, client sulla CPU 1)");
        }
        std::printf("== %s\n", qPrintable(titolo));
        std::fflush(stdout);
        const double mib = 256.0;
        const QString grande = fixture + QStringLiteral("/bench/256M.bin");

        // What this machine allows at most, on the clients' core.
        if (Scelta(a, QStringLiteral("limiti"))) {
            for (const QString& cifrario :
                 {QStringLiteral("chacha20-poly1305"), QStringLiteral("aes-128-gcm")}) {
                Info(QStringLiteral("limite: %1 su un core, blocchi da 16 KiB").arg(cifrario),
                     VelocitaCifrario(cifrario), QStringLiteral("MB/s"));
            }
            const auto cp = [&] { QProcess::execute(QStringLiteral("cp"), {grande, locale}); };
            cp(); // the page cache warm
            const double copia = MiglioreDiTre(cp);
            Info(QStringLiteral("limite: cp locale di 256 MiB, cache calda"),
                 mib * 1.048576 / copia, QStringLiteral("MB/s"));
            QFile::remove(locale);
        }

        // One command.
        const int volte = proxy ? 10 : 50;
        if (Scelta(a, QStringLiteral("comando"))) {
            remoto.RunCommand(host, QStringLiteral("true"));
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
        }

        // One whole listing.
        if (Scelta(a, QStringLiteral("elenco"))) {
            const auto elenco = [&] {
                ElencaCartellaServer(remoto, host, QStringLiteral("/usr/orvena/DOCBON/750/"),
                                     QStringLiteral("/tmp/43200.1"), locale, false);
            };
            const double nostroElenco = Secondi(elenco, volte);
            const double loroElenco =
                Secondi([&] { ssh.Elenco(QStringLiteral("/usr/orvena/DOCBON/750/"), locale); },
                        proxy ? 3 : 10);
            if (proxy) {
                Riga(QStringLiteral("elenco, giri di andata e ritorno"), nostroElenco / a.rtt,
                     QStringLiteral("giri"), QStringLiteral("<= 3"), nostroElenco / a.rtt <= 3);
            } else {
                Riga(QStringLiteral("elenco / ssh + scp"), nostroElenco / loroElenco,
                     QStringLiteral("x"), QStringLiteral("<= 0.2"),
                     nostroElenco / loroElenco <= 0.2);
            }
        }

        // The sftp times the window's transfers are set against; 0 when not measured.
        double sftpGrande = 0.0;
        double sftpPiccoli = 0.0;

        // 256 MiB.
        if (!proxy) {
            memoriaAPiccoPrima = MemoriaAttualeKiB();
        }
        if (Scelta(a, QStringLiteral("grande"))) {
            CpuTurni cpu{[&] { return ssh.SecondiCpuClient(); }};
            const auto [nostroGrande, loroGrande] = ATurni(
                [&] {
                    remoto.FetchFile(host, QStringLiteral("/usr/orvena/bench/256M.bin"), locale,
                                     uscita);
                },
                [&] {
                    ssh.SftpBatch({QStringLiteral("get /usr/orvena/bench/256M.bin ") + locale});
                },
                &cpu);
            sftpGrande = loroGrande;
            Info(QStringLiteral("256 MiB, nostro MB/s"), mib * 1.048576 / nostroGrande,
                 QStringLiteral("MB/s"));
            Info(QStringLiteral("256 MiB, sftp MB/s"), mib * 1.048576 / loroGrande,
                 QStringLiteral("MB/s"));
            const double rapportoGrande = loroGrande / nostroGrande;
            const double minimo = proxy ? 3.0 : fissato ? 1.0 : 1.5;
            Riga(QStringLiteral("256 MiB, velocità / sftp"), rapportoGrande, QStringLiteral("x"),
                 QStringLiteral(">= %1").arg(minimo), rapportoGrande >= minimo);
            const double gib = mib / 1024.0;
            Info(QStringLiteral("256 MiB, CPU del client nostro per GiB"), cpu.nostro / gib,
                 QStringLiteral("s/GiB"));
            Info(QStringLiteral("256 MiB, CPU del client OpenSSH (sftp + ssh) per GiB"),
                 cpu.loro / gib, QStringLiteral("s/GiB"));
            if (fissato) {
                Riga(QStringLiteral("256 MiB, CPU del client / OpenSSH"), cpu.nostro / cpu.loro,
                     QStringLiteral("x"), QStringLiteral("<= 1"), cpu.nostro <= cpu.loro);
            } else {
                Info(QStringLiteral("256 MiB, CPU del client / OpenSSH"), cpu.nostro / cpu.loro,
                     QStringLiteral("x"));
            }
        }

        // 500 files of 8 KiB, one after the other.
        if (Scelta(a, QStringLiteral("piccoli"))) {
            const QStringList batch = BatchPiccoli(lavoro.path());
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
            sftpPiccoli = loroPiccoli;
            Info(QStringLiteral("500 x 8 KiB, nostro secondi"), nostriPiccoli, QStringLiteral("s"));
            Info(QStringLiteral("500 x 8 KiB, sftp batch secondi"), loroPiccoli,
                 QStringLiteral("s"));
            Riga(QStringLiteral("500 x 8 KiB / sftp batch"), nostriPiccoli / loroPiccoli,
                 QStringLiteral("x"), proxy ? QStringLiteral("<= 0.3") : QStringLiteral("<= 0.4"),
                 nostriPiccoli / loroPiccoli <= (proxy ? 0.3 : 0.4));
        }

        // The window's first display in mode Bonifici, connection set-up and a heavy year of
        // the journal of copies included.
        if (Scelta(a, QStringLiteral("visualizzazione"))) {
            Info(QStringLiteral("registro delle copie, righe"), ScriviRegistroDiUnAnno(host),
                 QStringLiteral(""));
            RemoteHostSsh nuovo(opzioni, nullptr);
            std::unique_ptr<FinestraDiProva> form;
            const double finestra = Secondi([&] {
                form = std::make_unique<FinestraDiProva>(nuovo, host, QStringLiteral("750"));
            });
            const double loroFinestra = Secondi([&] {
                for (int i = 0; i < 12; ++i) {
                    ssh.Elenco(QStringLiteral("/usr/orvena/DOCBON/750/"), locale);
                }
            });
            // The folders that the display lists, each once.
            const double loroDistinti = Secondi([&] { ElenchiPrimaVisualizzazione(ssh, locale); });
            Info(QStringLiteral("prima visualizzazione, secondi"), finestra, QStringLiteral("s"));
            Info(QStringLiteral("prima visualizzazione / 3 elenchi distinti OpenSSH"),
                 finestra / loroDistinti, QStringLiteral("x"));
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
        if (accessibilita && Scelta(a, QStringLiteral("finestra"))) {
            // The bridge starts once the AT-SPI bus has answered: wait for it, a few seconds at
            // most, so that the figures below are the bridge's and not a window without it.
            QElapsedTimer attesa;
            attesa.start();
            while (!QAccessible::isActive() && attesa.elapsed() < 5000) {
                QCoreApplication::processEvents();
                QThread::msleep(20);
            }
            Riga(QStringLiteral("ponte di accessibilità (AT-SPI) attivo"),
                 QAccessible::isActive() ? 1.0 : 0.0, QString(), QStringLiteral("= 1"),
                 QAccessible::isActive());
            // OpenSSH's times on the same pinned cores, the best of three as for the copies.
            const QStringList piccoli = BatchPiccoli(lavoro.path());
            sftpPiccoli = MiglioreDiTre([&] { ssh.SftpBatch(piccoli); });
            sftpGrande = MiglioreDiTre([&] {
                ssh.SftpBatch({QStringLiteral("get /usr/orvena/bench/256M.bin ") + locale});
            });
        }
        if (Scelta(a, QStringLiteral("finestra"))) {
            for (const auto& [ditta, nome, tempoSftp] :
                 std::vector<std::tuple<QString, QString, double>>{
                     {QStringLiteral("901"), QStringLiteral("500 documenti da 8 KiB"), sftpPiccoli},
                     {QStringLiteral("902"), QStringLiteral("un documento da 256 MiB"),
                      sftpGrande}}) {
                const QString destinazione =
                    lavoro.filePath(a.nome + QStringLiteral("-dest-") + ditta);
                QDir().mkpath(destinazione);
                ArchivioUtente().setValue(QStringLiteral("DirBonifici"),
                                          destinazione + QLatin1Char('/'));
                FinestraDiProva finestra(remoto, host, ditta);
                FormCopia& form = *finestra.form;
                form.ListOrigine->selectAll();
                // Each click copies the same documents again, over the copies of the click before.
                double trasferimento = 1e9;
                for (int giro = 0; giro < 3; ++giro) {
                    trasferimento = std::min(trasferimento, Secondi([&] { form.PicOk->click(); }));
                }
                if (finestra.messaggi.ultimo != QLatin1String("Trasferimento completato")) {
                    std::fprintf(stderr, "trasferimento: %s\n",
                                 qPrintable(finestra.messaggi.ultimo));
                }
                if (tempoSftp == 0.0) {
                    Info(QStringLiteral("finestra, %1, secondi").arg(nome), trasferimento,
                         QStringLiteral("s"));
                    continue;
                }
                const bool molti = ditta == QLatin1String("901");
                if (accessibilita) {
                    // Both as a share of sftp's time.
                    const double rapporto = trasferimento / tempoSftp;
                    const double massimo = molti ? 0.4 : 0.6;
                    Riga(molti ? QStringLiteral("%1, finestra con accessibilità / sftp").arg(nome)
                               : QStringLiteral("%1, finestra / sftp").arg(nome),
                         rapporto, QStringLiteral("x"), QStringLiteral("<= %1").arg(massimo),
                         rapporto <= massimo);
                    continue;
                }
                const double rapporto =
                    molti ? trasferimento / tempoSftp : tempoSftp / trasferimento;
                const QString obiettivo =
                    molti ? (proxy ? QStringLiteral("<= 0.3") : QStringLiteral("<= 0.4"))
                          : (proxy ? QStringLiteral(">= 3") : QStringLiteral(">= 1.5"));
                const bool raggiunto =
                    molti ? rapporto <= (proxy ? 0.3 : 0.4) : rapporto >= (proxy ? 3.0 : 1.5);
                Riga(QStringLiteral("finestra, %1 / sftp").arg(nome), rapporto, QStringLiteral("x"),
                     obiettivo, raggiunto);
            }
        }

        if (!proxy && Scelta(a, QStringLiteral("memoria"))) {
            // The whole run so far (the window with a year of the journal among it), then
            // 1 GiB alone: its peak above the program at rest just before it.
            Info(QStringLiteral("picco della prova fin qui sopra il programma a riposo"),
                 static_cast<double>(PiccoMemoriaKiB() - memoriaAPiccoPrima) / 1024.0,
                 QStringLiteral("MiB"));
            const long riposo = MemoriaAttualeKiB();
            AzzeraPicco();
            remoto.FetchFile(host, QStringLiteral("/usr/orvena/bench/1G.bin"), locale, uscita);
            const double sopra = static_cast<double>(PiccoMemoriaKiB() - riposo) / 1024.0;
            Riga(QStringLiteral("1 GiB, memoria di picco sopra il programma a riposo"), sopra,
                 QStringLiteral("MiB"), QStringLiteral("< 32"), sopra < 32.0);
            QFile::remove(locale);
        }
    }
    if (!proxyGiri.empty() && Ammesso(SezioniNote(), QStringLiteral("giri")) &&
        (Ammesso(AmbientiNoti(), QStringLiteral("loopback")) ||
         Ammesso(AmbientiNoti(), QStringLiteral("proxy")))) {
        MisuraGiri(env[QStringLiteral("PORTA")], proxyGiri, lavoro.path(), chiave,
                   env[QStringLiteral("HOSTKEY")]);
    }
    std::printf("%s\n",
                tuttiRaggiunti ? "tutti gli obiettivi raggiunti" : "alcuni obiettivi mancati");
    return tuttiRaggiunti ? 0 : 1;
}
