#include "server/ElencoCartella.h"

#include "server/AttesaServer.h"
#include "server/CodificaNomi.h"
#include "server/EsitoAzione.h"
#include "server/NomeCasuale.h"
#include "server/QuotaShell.h"
#include "server/RemoteHost.h"

#include <QFile>
#include <QSet>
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
} // namespace

void ElencaCartellaServer(RemoteHost& remoteHost, const QString& host, const QString& cartella,
                          const QString& fileRemoto, const QString& fileLocale, bool conFile) {
    // The component's own folder in /tmp for the whole run where it keeps one: made here when
    // it is not there yet, and taken only when it is a folder of this login's, not a link (a
    // name in /tmp is seen by every user; a folder of ours there can be taken away by no one
    // else). Otherwise, or for a listing file meant elsewhere than /tmp, a folder made beside it
    // for this listing alone and removed with it.
    const QString condivisa =
        fileRemoto.startsWith(QLatin1String("/tmp/")) && fileRemoto.indexOf(QLatin1Char('/'), 5) < 0
            ? remoteHost.CartellaPrivata(host)
            : QString();
    const QString privata = condivisa.isEmpty() ? CartellaPrivata(fileRemoto) : condivisa;
    const QString unico =
        privata + QLatin1Char('/') + fileRemoto.mid(fileRemoto.lastIndexOf(QLatin1Char('/')) + 1);
    const QString remoto = QuotaPerShell(unico);
    const QString convertito = QuotaPerShell(unico + QStringLiteral(".dos"));
    const QString cartellaPrivata = QuotaPerShell(privata);
    const QString creazione =
        QStringLiteral("umask 077 && mkdir -m 700 -- %1").arg(cartellaPrivata);
    // Quoted paths and "--": a typed path can neither run a command nor act as an option.
    // set -C: the redirection never writes into a file that is already there. The listing
    // succeeds once its file is written, also for a path that does not exist (empty listing).
    QString elenco = conFile
                         ? QStringLiteral("set -C; ls -p -X -r -- %1 > %2; test -f %2")
                               .arg(QuotaPerShell(cartella), remoto)
                         : QStringLiteral("set -C; ls -p -X -r  -- %1 | grep '/' > %2; test -f %2")
                               .arg(QuotaPerShell(cartella), remoto);
    if (!condivisa.isEmpty()) {
        elenco = QStringLiteral("{ ! [ -h %1 ] && [ -d %1 ] && [ -O %1 ] || ( %2 ); } && { %3; }")
                     .arg(cartellaPrivata, creazione, elenco);
    }
    const QString conversione = QStringLiteral("unix2dos %1 %2").arg(remoto, convertito);

    QStringList rimozioni = {QStringLiteral("rm -f ") + remoto,
                             QStringLiteral("rm -f ") + convertito};
    if (condivisa.isEmpty()) {
        rimozioni << QStringLiteral("rmdir -- ") + cartellaPrivata;
    }
    const QStringList arretrate = RimozioniArretrate::Prendi(host);
    // The whole listing is one wait for the user, whatever calls it takes.
    const Attesa::InCorso attesa(
        QStringLiteral("Elenco di \"%1\" sul server %2").arg(cartella, host));

    // One exchange with the server for the whole listing where the remote host can.
    remoteHost.IniziaGruppo(host);
    bool collegato = true;
    if (condivisa.isEmpty()) {
        collegato = EseguiPasso([&] { remoteHost.RunCommand(host, creazione); }) && collegato;
    }
    collegato = EseguiPasso([&] { remoteHost.RunCommand(host, elenco); }) && collegato;
    // The conversion runs twice in a row, as the listing has always run it on Orvena's servers:
    // the second run only writes the same converted copy again.
    collegato = EseguiPasso([&] { remoteHost.RunCommand(host, conversione); }) && collegato;
    collegato = EseguiPasso([&] { remoteHost.RunCommand(host, conversione); }) && collegato;
    collegato =
        EseguiPasso([&] {
            QString uscita;
            try {
                remoteHost.FetchFile(host, unico + QStringLiteral(".dos"), fileLocale, uscita);
            } catch (const ErroreServer& errore) {
                if (errore.TipoErrore() != ErroreServer::Tipo::Operazione) {
                    throw;
                }
                // An empty or missing folder still gives an empty converted file: a missing one
                // means the server could not convert or keep it.
                throw ErroreServer(
                    QStringLiteral("Il server %1 non ha prodotto l'elenco di %2: controllare il "
                                   "comando unix2dos del server e la sua cartella /tmp. (%3)")
                        .arg(host, cartella, errore.Messaggio()));
            }
        }) &&
        collegato;
    // The removals that an earlier lost connection kept back go last: their outcome cannot
    // spoil this listing.
    for (const QString& rimozione : rimozioni + arretrate) {
        collegato = EseguiPasso([&] { remoteHost.RunCommand(host, rimozione); }) && collegato;
    }
    collegato = EseguiPasso([&] { remoteHost.ChiudiGruppo(host); }) && collegato;
    if (!collegato) {
        RimozioniArretrate::Rimanda(host, rimozioni + arretrate);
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
