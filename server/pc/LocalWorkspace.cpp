#include "server/pc/LocalWorkspace.h"

#include "server/ErroreServer.h"
#include "server/pc/TemporaneiAperti.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#endif

namespace {
const QString radice = QStringLiteral("Travasatore-");
constexpr qsizetype lettereCasuali = 6;

// The folder of this run. Never destroyed: the signal watcher may still look at it while the
// static objects go at exit.
struct Cartella {
    QMutex guardia;
    QString percorso; // empty while there is none
};

Cartella& Attuale() {
    static auto* cartella = new Cartella;
    return *cartella;
}

// A folder of this user, not a link to one: anyone may put a name in the shared temporary folder.
bool ECartellaMia(const QFileInfo& voce) {
    if (!voce.isDir() || voce.isSymLink()) {
        return false;
    }
#ifdef Q_OS_WIN
    return true; // the temporary folder is the user's own
#else
    return voce.ownerId() == ::geteuid();
#endif
}

void RimuoviSeMia(const QString& percorso) {
    if (!percorso.isEmpty() && ECartellaMia(QFileInfo(percorso))) {
        std::error_code errore; // a folder that cannot go now goes at a later start
        std::filesystem::remove_all(std::filesystem::path(percorso.toStdU16String()), errore);
    }
}

// At a normal exit the folder goes with the static objects.
struct RimozioneAllUscita {
    RimozioneAllUscita() = default;
    RimozioneAllUscita(const RimozioneAllUscita&) = delete;
    RimozioneAllUscita& operator=(const RimozioneAllUscita&) = delete;
    ~RimozioneAllUscita() {
        Cartella& cartella = Attuale();
        const QMutexLocker blocco(&cartella.guardia);
        RimuoviSeMia(cartella.percorso);
        cartella.percorso.clear();
    }
} rimozioneAllUscita;

#ifndef Q_OS_WIN
// SIGTERM, SIGINT and SIGHUP end the process by default, passing no destructor: the handler
// only writes the signal's number into a pipe, which is safe inside a signal handler, and a
// thread of its own removes the folder and then lets the signal end the process as it would
// have. A GUI program on Windows has no console whose events it could catch, and a forced end
// there cannot be caught at all: the start-up clean-up removes what such an end leaves.
constexpr std::array segnaliDiFine{SIGTERM, SIGINT, SIGHUP};
std::array<int, 2> tuboSegnali{-1, -1};
std::array<struct sigaction, segnaliDiFine.size()> azioniPrecedenti{};
struct sigaction azioneNostra {};

void SegnaleRicevuto(int segnale) {
    const int erroreSalvato = errno;
    const auto numero = static_cast<unsigned char>(segnale);
    [[maybe_unused]] const ssize_t scritti = ::write(tuboSegnali[1], &numero, 1);
    errno = erroreSalvato;
}

void FinisciComeIlSegnale(int segnale) {
    const auto dove = std::find(segnaliDiFine.begin(), segnaliDiFine.end(), segnale);
    if (dove == segnaliDiFine.end()) {
        return;
    }
    const auto indice = static_cast<std::size_t>(dove - segnaliDiFine.begin());
    Cartella& cartella = Attuale();
    // Held while the process ends: no new folder or copy is made in the meantime.
    const QMutexLocker blocco(&cartella.guardia);
    const std::unique_lock copie = TemporaneiAperti::RimuoviAllaFine();
    RimuoviSeMia(cartella.percorso);
    cartella.percorso.clear();
    ::sigaction(segnale, &azioniPrecedenti.at(indice), nullptr);
    sigset_t insieme;
    sigemptyset(&insieme);
    sigaddset(&insieme, segnale);
    ::pthread_sigmask(SIG_UNBLOCK, &insieme, nullptr);
    ::raise(segnale);
    // Back here only when a handler that stood before ours lets the process go on.
    ::sigaction(segnale, &azioneNostra, nullptr);
}

void AttendiSegnali() {
    for (;;) {
        unsigned char numero = 0;
        const ssize_t letti = ::read(tuboSegnali[0], &numero, 1);
        if (letti == 1) {
            FinisciComeIlSegnale(numero);
        } else if (letti == 0 || errno != EINTR) {
            return;
        }
    }
}

// Once, under the folder's lock, when the first folder is made.
void RimuoviAlSegnale() {
    static bool avviata = false;
    if (avviata) {
        return;
    }
    avviata = true;
    if (::pipe(tuboSegnali.data()) != 0) {
        return; // no removal at a signal: the start-up clean-up covers it
    }
    for (const int estremo : tuboSegnali) {
        ::fcntl(estremo, F_SETFD, FD_CLOEXEC);
    }
    // A full pipe must not block the handler: one byte is enough to wake the watcher.
    ::fcntl(tuboSegnali[1], F_SETFL, ::fcntl(tuboSegnali[1], F_GETFL) | O_NONBLOCK);
    try {
        std::thread(AttendiSegnali).detach();
    } catch (const std::system_error&) {
        return; // no thread to spare: as without a pipe
    }
    azioneNostra.sa_handler = SegnaleRicevuto;
    sigemptyset(&azioneNostra.sa_mask);
    azioneNostra.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < segnaliDiFine.size(); ++i) {
        ::sigaction(segnaliDiFine.at(i), nullptr, &azioniPrecedenti.at(i));
        // A signal ignored from the start (nohup) stays ignored.
        if (azioniPrecedenti.at(i).sa_handler != SIG_IGN) {
            ::sigaction(segnaliDiFine.at(i), &azioneNostra, nullptr);
        }
    }
}
#endif
} // namespace

bool LocalWorkspace::EUnaCartellaDiLavoro(const QString& nome) {
    // QTemporaryDir's "XXXXXX", case included.
    return nome.size() == radice.size() + lettereCasuali && nome.startsWith(radice) &&
           std::all_of(nome.cbegin() + radice.size(), nome.cend(), [](QChar lettera) {
               return lettera.unicode() < 128 && lettera.isLetterOrNumber();
           });
}

void LocalWorkspace::SorvegliaSegnali() {
#ifndef Q_OS_WIN
    Cartella& cartella = Attuale();
    const QMutexLocker blocco(&cartella.guardia);
    RimuoviAlSegnale();
#endif
}

QString LocalWorkspace::WorkFolder() {
    Cartella& cartella = Attuale();
    const QMutexLocker blocco(&cartella.guardia);
    // Made the first time, and again when it has gone while the program stood idle: a later
    // start found it untouched for a day, or the system emptied its temporary folder.
    if (cartella.percorso.isEmpty() || !ECartellaMia(QFileInfo(cartella.percorso))) {
#ifndef Q_OS_WIN
        // Before the folder exists: a signal from now on waits for this lock, then finds it.
        RimuoviAlSegnale();
#endif
        // QTemporaryDir creates it under a new name, with owner-only rights; it is removed here,
        // at exit or at a signal, not when this object goes.
        QTemporaryDir nuova(QDir::tempPath() + QLatin1Char('/') + radice +
                            QString(lettereCasuali, QLatin1Char('X')));
        nuova.setAutoRemove(false);
        if (!nuova.isValid()) {
            throw ErroreServer(QStringLiteral("Impossibile creare la cartella di lavoro locale: %1")
                                   .arg(nuova.errorString()));
        }
        cartella.percorso = nuova.path();
    }
    return QDir::toNativeSeparators(cartella.percorso);
}

void LocalWorkspace::RimuoviCartelleAbbandonate(const QString& cartellaTemporanea) {
    const QString dove = cartellaTemporanea.isEmpty() ? QDir::tempPath() : cartellaTemporanea;
    QString propria;
    {
        Cartella& cartella = Attuale();
        const QMutexLocker blocco(&cartella.guardia);
        propria = QFileInfo(cartella.percorso).absoluteFilePath();
    }
    // A day without a file made or removed in it: no run of the program still uses it.
    const QDateTime limite = QDateTime::currentDateTimeUtc().addDays(-1);
    QDirIterator voci(dove, {radice + QLatin1Char('*')},
                      QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot |
                          QDir::CaseSensitive);
    while (voci.hasNext()) {
        const QFileInfo voce = voci.nextFileInfo();
        if (EUnaCartellaDiLavoro(voce.fileName()) && ECartellaMia(voce) &&
            voce.lastModified().toUTC() < limite && voce.absoluteFilePath() != propria) {
            RimuoviSeMia(voce.absoluteFilePath());
        }
    }
}
