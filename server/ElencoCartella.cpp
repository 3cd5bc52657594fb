#include "server/ElencoCartella.h"

#include "server/AttesaServer.h"
#include "server/CodificaNomi.h"
#include "server/EsitoAzione.h"
#include "server/NomeCasuale.h"
#include "server/QuotaShell.h"
#include "server/RemoteHost.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

namespace {
// A failing step is skipped and the next one runs; the failure is kept for the user's action.
// Returns false when the step may not have reached the server: the connection was lost, or
// the user ended the wait.
template <typename Passo> bool EseguiPasso(Passo passo) {
    try {
        passo();
    } catch (const ErroreServer& errore) {
        EsitoAzione::Registra(errore);
        return errore.TipoErrore() == ErroreServer::Tipo::Operazione;
    }
    return true;
}

// The removals that a lost connection or the user's cancel kept from running, per server: they go
// with the next listing on that server, so that its /tmp keeps nothing of ours. Listings may run on
// several threads at once (one remote host each), hence the lock.
class RimozioniArretrate {
public:
    static QStringList Prendi(const QString& host) {
        const std::lock_guard blocco(guardia());
        const auto trovate = mappa().find(host);
        if (trovate == mappa().end()) {
            return {};
        }
        QStringList rimozioni = std::move(trovate->second);
        mappa().erase(trovate);
        return rimozioni;
    }
    static void Rimanda(const QString& host, const QStringList& rimozioni) {
        const std::lock_guard blocco(guardia());
        mappa()[host] += rimozioni;
    }

private:
    static std::mutex& guardia() {
        static std::mutex m;
        return m;
    }
    static std::map<QString, QStringList>& mappa() {
        static std::map<QString, QStringList> m;
        return m;
    }
};

// Each call works in a folder of its own beside the listing file's place, created private and
// only if it is not there yet, under a name nobody can guess: windows that share the temporary
// name (same second, several PCs) never read each other's listings, and no other user of the
// server can plant, redirect or read the files inside.
QString CartellaPrivata(const QString& fileRemoto) {
    return fileRemoto.left(fileRemoto.lastIndexOf(QLatin1Char('/')) + 1) +
           QStringLiteral(".travasatore-") + NomeCasuale();
}

// The exit codes of the listing's own commands (as sysexits names them): the private folder's
// name is taken by something not of ours; the server could not write in its temporary folder.
constexpr int codiceOccupata = 72;
constexpr int codiceNonScritto = 73;
// Names tried in one listing before it gives up on a taken folder.
constexpr int tentativiCartella = 3;

// What one attempt at the listing found.
struct Tentativo {
    bool occupata = false; // the private folder's name was taken: nothing was listed
    bool collegato = true; // false when a step may not have reached the server
};

// One listing in the private folder privata, in one exchange with the server. The folder's name
// goes into one command's arguments only, mkdir's where it is made: every other step reaches
// the folder with the shell's own cd and names the files inside relatively, so that other users
// of the server, who see every process's arguments, do not learn it.
Tentativo ElencaIn(RemoteHost& remoteHost, const QString& host, const QString& cartella,
                   const QString& privata, bool soloPerQuesto, const QString& nomeFile,
                   const QString& fileLocale, bool conFile, const QStringList& arretrate) {
    const QString p = QuotaPerShell(privata);
    const QString f = QuotaPerShell(QStringLiteral("./") + nomeFile);
    const QString d = QuotaPerShell(QStringLiteral("./") + nomeFile + QStringLiteral(".dos"));
    // Only a real folder of this login's (builtins only: no process shows the name).
    const QString propria = QStringLiteral("{ ! [ -h %1 ] && [ -d %1 ] && [ -O %1 ]; }").arg(p);
    const QString entra = QStringLiteral("%1 && cd -- %2").arg(propria, p);
    const QString ls = QStringLiteral("ls -p -X -r -- ") + QuotaPerShell(cartella);
    // Made when it is not there yet; a name already taken by someone else is told apart from a
    // /tmp where nothing can be made. Quoted paths and "--": a typed path can neither run a
    // command nor act as an option. set -C: the redirection never writes into a file that is
    // already there (a file of an earlier, interrupted listing goes first). A folder that
    // cannot be listed (missing, unreadable) gives an empty listing, as it always has; a
    // listing that could not be written (a full /tmp) fails with its own code: ls fails where
    // the same ls into nothing succeeds, grep says more than "no line".
    const QString scrittura = conFile
                                  ? QStringLiteral("%1 > %2 || ! %1 >/dev/null 2>&1 || exit %3")
                                        .arg(ls, f, QString::number(codiceNonScritto))
                                  : QStringLiteral("%1 | grep '/' > %2; [ $? -le 1 ] || exit %3")
                                        .arg(ls, f, QString::number(codiceNonScritto));
    const QString elenco =
        QStringLiteral("if ! %1; then ( umask 077 && mkdir -m 700 -- %2 ) || { if [ -e %2 ] || "
                       "[ -h %2 ]; then exit %3; fi; exit %4; }; fi; %5 || exit %3; set -C; ! "
                       "[ -e %6 ] && ! [ -e %7 ] || rm -f -- %6 %7; %8; test -f %6 || exit %4")
            .arg(propria, p, QString::number(codiceOccupata), QString::number(codiceNonScritto),
                 entra, f, d, scrittura);
    // A failed conversion of a listing that is there fails for want of space when the server
    // cannot even copy it there.
    const QString conversione =
        QStringLiteral("%1 || exit %2; unix2dos %3 %4 && exit 0; s=$?; if [ $s -lt 126 ] && ! "
                       "cat %3 > %5; then s=%6; fi; rm -f -- %5; exit $s")
            .arg(entra, QString::number(codiceOccupata), f, d,
                 QuotaPerShell(QStringLiteral("./") + nomeFile + QStringLiteral(".prova")),
                 QString::number(codiceNonScritto));
    // Nothing to remove in a folder that is not ours.
    const QStringList rimozioni = {
        QStringLiteral("%1 || exit 0; rm -f -- %2").arg(entra, f),
        QStringLiteral("%1 || exit 0; rm -f -- %2").arg(entra, d) +
            (soloPerQuesto ? QStringLiteral(" && cd / && rmdir -- ") + p : QString())};

    // One exchange with the server for the whole listing where the remote host can.
    remoteHost.IniziaGruppo(host);
    Tentativo esito;
    esito.collegato = EseguiPasso([&] { remoteHost.RunCommand(host, elenco); }) && esito.collegato;
    // The conversion runs twice in a row, as the listing has always run it on Orvena's servers:
    // the second run only writes the same converted copy again.
    esito.collegato =
        EseguiPasso([&] { remoteHost.RunCommand(host, conversione); }) && esito.collegato;
    esito.collegato =
        EseguiPasso([&] { remoteHost.RunCommand(host, conversione); }) && esito.collegato;
    esito.collegato =
        EseguiPasso([&] {
            QString uscita;
            try {
                remoteHost.FetchFile(host,
                                     privata + QLatin1Char('/') + nomeFile + QStringLiteral(".dos"),
                                     fileLocale, uscita);
            } catch (const ErroreServer& errore) {
                if (errore.TipoErrore() != ErroreServer::Tipo::Operazione) {
                    throw;
                }
                if (errore.CodiceUscita() == codiceOccupata) {
                    esito.occupata = true;
                    return;
                }
                if (errore.CodiceUscita() == codiceNonScritto) {
                    throw ErroreServer(
                        QStringLiteral("Il server %1 non ha potuto scrivere l'elenco di %2 nella "
                                       "sua cartella temporanea %3: il disco del server è pieno "
                                       "o non scrivibile.")
                            .arg(host, cartella,
                                 privata.left(std::max<qsizetype>(
                                     1, privata.lastIndexOf(QLatin1Char('/'))))));
                }
                // An empty or missing folder still gives an empty converted file: a missing one
                // means the server could not convert or keep it.
                throw ErroreServer(
                    QStringLiteral("Il server %1 non ha prodotto l'elenco di %2: controllare il "
                                   "comando unix2dos del server e la sua cartella /tmp. (%3)")
                        .arg(host, cartella, errore.Messaggio()));
            }
        }) &&
        esito.collegato;
    // The removals that an earlier lost connection kept back go last: their outcome cannot
    // spoil this listing.
    for (const QString& rimozione : rimozioni + arretrate) {
        esito.collegato =
            EseguiPasso([&] { remoteHost.RunCommand(host, rimozione); }) && esito.collegato;
    }
    esito.collegato = EseguiPasso([&] { remoteHost.ChiudiGruppo(host); }) && esito.collegato;
    if (!esito.collegato) {
        RimozioniArretrate::Rimanda(host, rimozioni + arretrate);
    }
    return esito;
}
} // namespace

void ElencaCartellaServer(RemoteHost& remoteHost, const QString& host, const QString& cartella,
                          const QString& fileRemoto, const QString& fileLocale, bool conFile) {
    // The component's own folder in /tmp for the whole run where it keeps one: made by the
    // listing when it is not there yet, and taken only when it is a folder of this login's, not
    // a link (a name in /tmp is seen by every user; a folder of ours there can be taken away by
    // no one else). Otherwise, or for a listing file meant elsewhere than /tmp, a folder made
    // beside it for this listing alone and removed with it.
    const bool inTmp = fileRemoto.startsWith(QLatin1String("/tmp/")) &&
                       fileRemoto.indexOf(QLatin1Char('/'), 5) < 0;
    QString privata = inTmp ? remoteHost.CartellaPrivata(host) : QString();
    const QString nomeFile = fileRemoto.mid(fileRemoto.lastIndexOf(QLatin1Char('/')) + 1);
    // The whole listing is one wait for the user, whatever calls it takes.
    const Attesa::InCorso attesa(
        QStringLiteral("Elenco di \"%1\" sul server %2").arg(cartella, host));
    QStringList arretrate = RimozioniArretrate::Prendi(host);
    for (int tentativo = 1;; ++tentativo) {
        const bool soloPerQuesto = privata.isEmpty();
        if (soloPerQuesto) {
            privata = CartellaPrivata(fileRemoto);
        }
        const Tentativo esito = ElencaIn(remoteHost, host, cartella, privata, soloPerQuesto,
                                         nomeFile, fileLocale, conFile, arretrate);
        arretrate.clear();
        if (!esito.occupata || !esito.collegato) {
            return;
        }
        // Someone else holds the name (another user can see it and make it first): a new
        // name, a few times; the folder stays the connection's while it is good.
        if (tentativo == tentativiCartella) {
            EsitoAzione::Registra(ErroreServer(
                QStringLiteral("Il server %1 non ha potuto fare l'elenco di %2: la cartella "
                               "temporanea sul server è occupata da un altro utente (provati %3 "
                               "nomi diversi in %4).")
                    .arg(host, cartella, QString::number(tentativiCartella),
                         fileRemoto.left(
                             std::max<qsizetype>(1, fileRemoto.lastIndexOf(QLatin1Char('/')))))));
            return;
        }
        privata = soloPerQuesto ? QString() : remoteHost.AltraCartellaPrivata(host);
    }
}

std::optional<QStringList> LeggiFileElenco(const QString& fileLocale) {
    QFile file(fileLocale);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray contenuto = file.readAll();
    QStringList righe;
    qsizetype inizio = 0;
    while (inizio < contenuto.size()) {
        qsizetype fine = contenuto.indexOf("\r\n", inizio);
        const qsizetype dopo = fine < 0 ? contenuto.size() : fine + 2;
        if (fine < 0) {
            fine = contenuto.size();
        }
        righe << DecodificaRigaServer(contenuto.mid(inizio, fine - inizio));
        inizio = dopo;
    }
    return righe;
}

QStringList VociDellaCartella(const QStringList& righe, QStringList* doppioni) {
    QStringList voci;
    QSet<QString> viste;
    QSet<QString> doppie;
    for (const QString& riga : righe) {
        const QString nome = riga.endsWith(QLatin1Char('/')) ? riga.chopped(1) : riga;
        if (nome.isEmpty() || nome == QLatin1String(".") || nome == QLatin1String("..") ||
            nome.contains(QLatin1Char('/'))) {
            continue;
        }
        if (viste.contains(riga)) {
            doppie.insert(riga);
        }
        viste.insert(riga);
        voci << riga;
    }
    if (!doppie.isEmpty()) {
        voci.removeIf([&](const QString& voce) { return doppie.contains(voce); });
        if (doppioni) {
            for (const QString& voce : righe) {
                if (doppie.contains(voce) && !doppioni->contains(voce)) {
                    *doppioni << voce;
                }
            }
        }
    }
    return voci;
}
