#include "server/ElencoCartella.h"

#include "server/CodificaNomi.h"
#include "server/EsitoAzione.h"
#include "server/QuotaShell.h"
#include "server/RemoteHost.h"

#include <QFile>
#include <QRandomGenerator>
#include <map>
#include <mutex>
#include <utility>

namespace {
// A failing step is skipped and the next one runs; the failure is kept for the user's action.
// Returns false when the connection was lost in the step.
template <typename Passo> bool EseguiPasso(Passo passo) {
    try {
        passo();
    } catch (const ErroreServer& errore) {
        EsitoAzione::Registra(errore);
        return errore.TipoErrore() != ErroreServer::Tipo::Connessione;
    }
    return true;
}

// The removals that a lost connection kept from running, per server: they go with the next
// listing on that server, so that its /tmp keeps nothing of ours. Listings may run on several
// threads at once (one remote host each), hence the lock.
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

// Each call gets server files of its own: windows that share the temporary name (same second,
// several PCs) never read each other's listings, and nobody can plant the names in advance.
QString NomeUnico(const QString& fileRemoto) {
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    return fileRemoto + QLatin1Char('-') + QString::number(a, 36) + QString::number(b, 36);
}
} // namespace

void ElencaCartellaServer(RemoteHost& remoteHost, const QString& host, const QString& cartella,
                          const QString& fileRemoto, const QString& fileLocale, bool conFile) {
    const QString unico = NomeUnico(fileRemoto);
    const QString remoto = QuotaPerShell(unico);
    const QString convertito = QuotaPerShell(unico + QStringLiteral(".dos"));
    // Quoted paths and "--": a typed path can neither run a command nor act as an option.
    // set -C: the redirection never writes into a file that is already there.
    const QString elenco =
        conFile
            ? QStringLiteral("set -C; ls -p -X -r -- %1 > %2").arg(QuotaPerShell(cartella), remoto)
            : QStringLiteral("set -C; ls -p -X -r  -- %1 | grep '/' > %2")
                  .arg(QuotaPerShell(cartella), remoto);
    const QString conversione = QStringLiteral("unix2dos %1 %2").arg(remoto, convertito);

    const QStringList rimozioni = {QStringLiteral("rm -f ") + remoto,
                                   QStringLiteral("rm -f ") + convertito};
    const QStringList arretrate = RimozioniArretrate::Prendi(host);

    // One exchange with the server for the whole listing where the remote host can.
    remoteHost.IniziaGruppo(host);
    bool collegato = true;
    for (const QString& rimozione : arretrate) {
        collegato = EseguiPasso([&] { remoteHost.RunCommand(host, rimozione); }) && collegato;
    }
    collegato = EseguiPasso([&] { remoteHost.RunCommand(host, elenco); }) && collegato;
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
    for (const QString& rimozione : rimozioni) {
        collegato = EseguiPasso([&] { remoteHost.RunCommand(host, rimozione); }) && collegato;
    }
    collegato = EseguiPasso([&] { remoteHost.ChiudiGruppo(host); }) && collegato;
    if (!collegato) {
        RimozioniArretrate::Rimanda(host, arretrate + rimozioni);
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
