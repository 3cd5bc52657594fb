#include "server/ssh/ConfigurazioneSsh.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace {

// OpenSSH's limit on nested Include lines (a file that includes itself ends here).
constexpr int profonditaMassima = 16;
// Configuration files are small: a larger file, or a device named by mistake, is read no further.
constexpr qint64 limiteFile = qint64{1024} * 1024;

// The words of one line, the keyword first: "key=value" reads as "key value", a quoted word
// keeps its blanks, a word that begins with "#" ends the line.
QStringList Parole(const QString& riga) {
    QStringList parole;
    const qsizetype n = riga.size();
    qsizetype i = 0;
    const auto saltaSpazi = [&] {
        while (i < n && riga[i].isSpace()) {
            ++i;
        }
    };
    saltaSpazi();
    const qsizetype inizio = i;
    while (i < n && !riga[i].isSpace() && riga[i] != QLatin1Char('=')) {
        ++i;
    }
    if (i == inizio) {
        return parole;
    }
    parole << riga.mid(inizio, i - inizio);
    saltaSpazi();
    if (i < n && riga[i] == QLatin1Char('=')) {
        ++i;
    }
    for (saltaSpazi(); i < n && riga[i] != QLatin1Char('#'); saltaSpazi()) {
        if (riga[i] == QLatin1Char('"')) {
            const qsizetype chiusa = riga.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype fine = chiusa < 0 ? n : chiusa;
            parole << riga.mid(i + 1, fine - i - 1);
            i = fine + 1;
            continue;
        }
        const qsizetype parola = i;
        while (i < n && !riga[i].isSpace()) {
            ++i;
        }
        parole << riga.mid(parola, i - parola);
    }
    return parole;
}

// "*" stands for any run of characters, "?" for one.
bool CorrispondeModello(QStringView testo, QStringView modello) {
    qsizetype t = 0;
    qsizetype m = 0;
    qsizetype stella = -1;
    qsizetype ripresa = 0;
    while (t < testo.size()) {
        if (m < modello.size() && (modello[m] == QLatin1Char('?') || modello[m] == testo[t])) {
            ++t;
            ++m;
        } else if (m < modello.size() && modello[m] == QLatin1Char('*')) {
            stella = m++;
            ripresa = t;
        } else if (stella >= 0) {
            m = stella + 1;
            t = ++ripresa;
        } else {
            return false;
        }
    }
    while (m < modello.size() && modello[m] == QLatin1Char('*')) {
        ++m;
    }
    return m == modello.size();
}

// A "Host" line applies when one of its patterns (blank- or comma-separated, any case) matches
// the host and none of its negated ones ("!pattern") does.
bool HostCorrisponde(const QStringList& modelli, const QString& host) {
    bool corrisponde = false;
    for (const QString& parola : modelli) {
        for (QString modello : parola.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const bool negato = modello.startsWith(QLatin1Char('!'));
            if (negato) {
                modello.remove(0, 1);
            }
            if (CorrispondeModello(host, modello.toLower())) {
                if (negato) {
                    return false;
                }
                corrisponde = true;
            }
        }
    }
    return corrisponde;
}

class Lettura {
public:
    Lettura(const QString& host, const QString& parola, const LeggiInclusiSsh& leggiInclusi)
        : host_(host.toLower()), parola_(parola.toLower()), leggiInclusi_(leggiInclusi) {}

    // True once the keyword has a value.
    bool Leggi(const QByteArray& testo, const QString& cartellaInclusi, int profondita);
    QString valore;

private:
    QString host_;
    QString parola_;
    const LeggiInclusiSsh& leggiInclusi_;
};

bool Lettura::Leggi(const QByteArray& testo, const QString& cartellaInclusi, int profondita) {
    bool attivo = true; // what comes before the first Host line is for every host
    for (const QString& riga : QString::fromUtf8(testo).split(QLatin1Char('\n'))) {
        const QStringList parole = Parole(riga);
        if (parole.isEmpty() || parole.first().startsWith(QLatin1Char('#'))) {
            continue;
        }
        const QString chiave = parole.first().toLower();
        const QStringList argomenti = parole.mid(1);
        if (chiave == QLatin1String("host")) {
            attivo = HostCorrisponde(argomenti, host_);
        } else if (chiave == QLatin1String("match")) {
            // Only "Match all" is understood: a block with any other criterion (host, user,
            // exec...) counts as not matching, so its settings are never taken.
            attivo = argomenti.size() == 1 &&
                     argomenti.first().compare(QLatin1String("all"), Qt::CaseInsensitive) == 0;
        } else if (!attivo) {
            continue;
        } else if (chiave == QLatin1String("include")) {
            if (!leggiInclusi_ || profondita >= profonditaMassima) {
                continue;
            }
            for (const QString& percorso : argomenti) {
                const QString pieno =
                    percorso.startsWith(QLatin1Char('~')) || QDir::isAbsolutePath(percorso)
                        ? percorso
                        : cartellaInclusi + QLatin1Char('/') + percorso;
                for (const QByteArray& incluso : leggiInclusi_(pieno)) {
                    if (Leggi(incluso, cartellaInclusi, profondita + 1)) {
                        return true;
                    }
                }
            }
        } else if (chiave == parola_ && !argomenti.isEmpty()) {
            valore = argomenti.first();
            return true;
        }
    }
    return false;
}

QByteArray LeggiFile(const QString& percorso) {
    QFile file(percorso);
    if (!QFileInfo(percorso).isFile() || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.read(limiteFile);
}

// An Include path on disk: "~" is the home folder; wildcards only in the last part, the files
// then read in name order.
QList<QByteArray> LeggiInclusiSuDisco(const QString& percorso) {
    QString pieno = percorso;
    if (pieno == QLatin1String("~") || pieno.startsWith(QLatin1String("~/"))) {
        pieno = QDir::homePath() + pieno.mid(1);
    }
    const QFileInfo info(pieno);
    const QString nome = info.fileName();
    QStringList nomi{nome};
    if (nome.contains(QLatin1Char('*')) || nome.contains(QLatin1Char('?')) ||
        nome.contains(QLatin1Char('['))) {
        nomi = info.dir().entryList({nome}, QDir::Files, QDir::Name);
    }
    QList<QByteArray> testi;
    for (const QString& trovato : nomi) {
        testi << LeggiFile(info.dir().filePath(trovato));
    }
    return testi;
}

} // namespace

QString ValoreConfigurazioneSsh(const QList<FileConfigurazioneSsh>& file, const QString& host,
                                const QString& parola, const LeggiInclusiSsh& leggiInclusi) {
    Lettura lettura(host, parola, leggiInclusi);
    for (const FileConfigurazioneSsh& uno : file) {
        if (lettura.Leggi(uno.testo, uno.cartellaInclusi, 0)) {
            break;
        }
    }
    return lettura.valore;
}

std::optional<ControlloChiaveServer> ControlloChiaveDaValore(const QString& valore) {
    const QString v = valore.toLower();
    if (v.isEmpty() || v == QLatin1String("ask")) {
        return ControlloChiaveServer::Chiedi;
    }
    if (v == QLatin1String("yes") || v == QLatin1String("true")) {
        return ControlloChiaveServer::Rifiuta;
    }
    // OpenSSH's "no" would also let a changed key through for some uses: here it never does.
    if (v == QLatin1String("accept-new") || v == QLatin1String("no") || v == QLatin1String("off") ||
        v == QLatin1String("false")) {
        return ControlloChiaveServer::AccettaNuove;
    }
    return std::nullopt;
}

QString LeggiConfigurazioneSsh(const QString& cartellaSsh, const QString& fileSistema,
                               const QString& host, const QString& parola) {
    const QList<FileConfigurazioneSsh> file{
        {LeggiFile(QDir(cartellaSsh).filePath(QStringLiteral("config"))), cartellaSsh},
        {LeggiFile(fileSistema), QFileInfo(fileSistema).path()},
    };
    return ValoreConfigurazioneSsh(file, host, parola, LeggiInclusiSuDisco);
}
