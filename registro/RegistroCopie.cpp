#include "registro/RegistroCopie.h"

#include "registro/LettoreRegistro.h"
#include "server/pc/BloccoFile.h"
#include "server/pc/FileDisco.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <functional>

qint64 RegistroCopie::byteMassimi = qint64{50} * 1024 * 1024;
int RegistroCopie::millisecondiAttesa = 5000;

namespace {

QString Nativo(const QString& percorso) {
    return QDir::toNativeSeparators(percorso);
}

// Cuts off what a power cut left of a line being written, back to the end of the last whole
// line: a part of a line would make the file something other than UTF-8 CSV for a spreadsheet,
// or leave a quote open over the next line. Its end alone does not tell: a line cut just after
// a line end inside a quoted cell ends like a whole one. Called with the lock held.
std::optional<QString> TogliRigaTroncata(FileDisco& file) {
    const qint64 dimensione = file.Dimensione();
    if (dimensione < 0) {
        return QStringLiteral("impossibile leggerne la dimensione");
    }
    // The usual case, read from the end: the file ends with a whole line of ours (one is far
    // shorter than this).
    constexpr qint64 codaLetta = qint64{64} * 1024;
    const qint64 da = std::max<qint64>(0, dimensione - codaLetta);
    const auto coda = file.Leggi(da, dimensione - da);
    if (!coda || coda->size() != dimensione - da) {
        return QStringLiteral("impossibile leggerlo");
    }
    LettoreRegistro lettore(*coda);
    qsizetype fine = 0;
    while (lettore.Prossima()) {
        fine = lettore.Fine();
    }
    if (fine == coda->size()) {
        return std::nullopt;
    }
    // Rare (a power cut during a write, or lines of someone else's at the end): the whole file
    // is read from its first line to find where its whole lines end.
    const auto contenuto = da == 0 ? coda : file.Leggi(0, dimensione);
    if (!contenuto || contenuto->size() != dimensione) {
        return QStringLiteral("impossibile leggerlo");
    }
    const qsizetype intere = LettoreRegistro::FineRigheIntere(*contenuto);
    if (intere == dimensione) {
        return std::nullopt;
    }
    return file.Accorcia(intere);
}

// Appends the lines to a file of the journal in one write, after its whole lines; a new file
// starts with the header. A write that fails half-way (a full disk) is taken back: between two
// appends the file is whole lines only. Called with the lock held.
// codaIntera: the file is known to end with a whole line (nobody wrote since this program's last
// append), and its end need not be read again.
std::optional<QString> AccodaRighe(FileDisco& file, QByteArray righe, bool codaIntera = false) {
    if (!codaIntera) {
        if (auto causa = TogliRigaTroncata(file)) {
            return causa;
        }
    }
    const qint64 dimensione = file.Dimensione();
    if (dimensione < 0) {
        return QStringLiteral("impossibile leggerne la dimensione");
    }
    if (dimensione == 0) {
        righe.prepend(IntestazioneRegistro());
    }
    if (auto causa = file.Accoda(righe)) {
        // Should this fail too, the next append cuts the part off.
        file.Accorcia(dimensione);
        return causa;
    }
    return std::nullopt;
}

// The journal's folder, made private to the user when the program creates it.
bool CreaCartella(const QString& cartella) {
    if (QFileInfo(cartella).isDir()) {
        return true;
    }
    const QFileInfo info(cartella);
    if (!QDir().mkpath(info.absolutePath())) {
        return false;
    }
#ifdef Q_OS_WIN
    return QDir().mkdir(cartella) || QFileInfo(cartella).isDir();
#else
    return QDir().mkdir(cartella,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
           QFileInfo(cartella).isDir();
#endif
}

} // namespace

QString RegistroCopie::PercorsoPredefinito() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/registro-copie.csv");
}

RegistroCopie::RegistroCopie(QString percorso) : percorso_(std::move(percorso)) {
    lettura_ = std::async(std::launch::async, LeggiIndice, percorso_, 2 * byteMassimi);
}

RegistroCopie::~RegistroCopie() = default;

RegistroCopie::Indice RegistroCopie::LeggiIndice(const QString& percorso, qint64 byteLetti) {
    Indice indice;
    QFile file(percorso);
    if (!file.open(QIODevice::ReadOnly)) {
        return indice; // no journal yet, or none to read: nothing is marked
    }
    // A journal that could not be moved out for a long time: its newest lines are what matter.
    if (file.size() > byteLetti) {
        file.seek(file.size() - byteLetti);
    }
    const QByteArray& contenuto = indice.testi.emplace_back(file.read(byteLetti));
    indice.voci.reserve(contenuto.size() / 150);
    LettoreRegistro lettore(contenuto);
    while (lettore.Prossima()) {
        indice.Aggiungi(lettore, contenuto);
    }
    return indice;
}

void RegistroCopie::Indice::Aggiungi(const LettoreRegistro& lettore, const QByteArray& testo) {
    // A cell that was quoted lives in the reader until its next line: it is kept here.
    const auto stabile = [&](QByteArrayView cella) {
        if (std::greater_equal<>()(cella.data(), testo.constData()) &&
            std::less_equal<>()(cella.data(), testo.constData() + testo.size())) {
            return cella;
        }
        return QByteArrayView(testi.emplace_back(cella.toByteArray()));
    };
    // Later lines are later copies.
    voci.insert(
        Chiave{stabile(lettore.Cella(1)), stabile(lettore.Cella(3)), stabile(lettore.Cella(5))},
        Voce{stabile(lettore.Cella(0)), stabile(lettore.Cella(9))});
}

RegistroCopie::Indice& RegistroCopie::IndiceLetto() {
    if (lettura_.valid()) {
        indice_ = lettura_.get();
    }
    return indice_;
}

std::optional<RegistroCopie::Copia> RegistroCopie::UltimaCopia(const QString& server,
                                                               const QString& ditta,
                                                               const QString& percorsoServer) {
    const Indice& indice = IndiceLetto();
    const QByteArray s = server.toUtf8();
    const QByteArray d = ditta.toUtf8();
    const QByteArray p = percorsoServer.toUtf8();
    const auto trovata = indice.voci.constFind(Chiave{s, d, p});
    if (trovata == indice.voci.cend()) {
        return std::nullopt;
    }
    const QString locale = QDir::fromNativeSeparators(QString::fromUtf8(trovata->percorsoLocale));
    return Copia{LettoreRegistro::DataOra(trovata->quando), Nativo(QFileInfo(locale).path())};
}

std::optional<QString> RegistroCopie::Aggiungi(const RigaRegistro& riga) {
    const QByteArray testo = RigaCsv(riga);
    // The copy is made whether or not its line can be written.
    Indice& indice = IndiceLetto();
    const QByteArray& tenuto = indice.testi.emplace_back(testo);
    LettoreRegistro lettore(tenuto);
    if (lettore.Prossima()) {
        indice.Aggiungi(lettore, tenuto);
    }
    const QString cartella = QFileInfo(percorso_).absolutePath();
    if (!CreaCartella(cartella)) {
        return QStringLiteral("impossibile creare la cartella %1").arg(Nativo(cartella));
    }
    // A program that held the lock too long once (stopped, or stuck on a network folder) is not
    // waited for again at every document: the next ones only try, until the lock is free.
    BloccoFile blocco;
    auto errore = blocco.Prendi(cartella + QStringLiteral("/registro-copie.lock"),
                                bloccoTrattenuto_ ? 0 : millisecondiAttesa);
    bloccoTrattenuto_ = blocco.Occupato();
    if (errore) {
        return errore;
    }
    qint64 dimensione = 0;
    {
        FileDisco file;
        if (auto causa = file.Apri(percorso_)) {
            return causa;
        }
        // The end is read again only when the journal is not as this program left it: the
        // first time, or after another copy of the program wrote to it.
        const bool codaIntera =
            dimensioneLasciata_ >= 0 && file.Dimensione() == dimensioneLasciata_;
        dimensioneLasciata_ = -1;
        if (auto causa = AccodaRighe(file, testo, codaIntera)) {
            return causa;
        }
        scritte_ = true;
        dimensione = file.Dimensione();
        dimensioneLasciata_ = dimensione;
    }
    // Closed before the move: Windows replaces no file that is open.
    if (dimensione > byteMassimi) {
        dimensioneLasciata_ = -1;
        return Ruota(cartella);
    }
    return std::nullopt;
}

std::optional<QString> RegistroCopie::ScriviSulDisco() {
    if (!scritte_) {
        return std::nullopt;
    }
    scritte_ = false;
    FileDisco file;
    if (auto causa = file.Apri(percorso_)) {
        return causa;
    }
    return file.ScriviSulDisco();
}

std::optional<QString> RegistroCopie::Ruota(const QString& cartella) {
    QFile attuale(percorso_);
    if (!attuale.open(QIODevice::ReadOnly)) {
        return attuale.errorString();
    }
    const QByteArray contenuto = attuale.readAll();
    attuale.close();
    // What goes: from the first line of ours to the first line that starts in the second half.
    LettoreRegistro lettore(contenuto);
    qsizetype primo = -1;
    qsizetype taglio = -1;
    int anno = 0;
    while (lettore.Prossima()) {
        if (primo < 0) {
            primo = lettore.Inizio();
            anno = lettore.Quando().date().year();
        }
        if (lettore.Inizio() >= contenuto.size() / 2) {
            taglio = lettore.Inizio();
            break;
        }
    }
    if (primo < 0 || taglio <= primo) {
        return std::nullopt; // a few huge lines: nothing worth moving
    }
    const QString percorsoArchivio =
        cartella + QStringLiteral("/registro-copie-%1.csv").arg(anno, 4, 10, QLatin1Char('0'));
    const auto errore = [&](const QString& causa) {
        return QStringLiteral("impossibile spostarne le righe più vecchie in %1: %2")
            .arg(Nativo(percorsoArchivio), causa);
    };
    // The old lines reach the disk in the archive before they leave the journal; if the journal
    // cannot be replaced, the archive goes back to what it was.
    FileDisco archivio;
    if (auto causa = archivio.Apri(percorsoArchivio)) {
        return errore(*causa);
    }
    if (auto causa = TogliRigaTroncata(archivio)) {
        return errore(*causa);
    }
    const qint64 dimensionePrima = archivio.Dimensione();
    if (auto causa = AccodaRighe(archivio, contenuto.mid(primo, taglio - primo))) {
        return errore(*causa);
    }
    if (auto causa = archivio.ScriviSulDisco()) {
        archivio.Accorcia(dimensionePrima);
        return errore(*causa);
    }
    QSaveFile nuovo(percorso_);
    const QByteArray resto = IntestazioneRegistro() + contenuto.mid(taglio);
    if (!nuovo.open(QIODevice::WriteOnly) || nuovo.write(resto) != resto.size() ||
        !nuovo.commit()) {
        archivio.Accorcia(dimensionePrima);
        return errore(nuovo.errorString());
    }
    return std::nullopt;
}
