#pragma once

#include <QFile>
#include <QString>

// A download in progress: a hidden temporary file beside the destination (".~travasatore-…
// .part"), which becomes the destination only when complete. Anything else removes it, so a
// failed copy leaves neither a partial file nor a spoiled earlier one.
class FileParziale final {
    Q_DISABLE_COPY_MOVE(FileParziale)

public:
    // Opens the temporary file; leftovers of a crash in the same folder are removed first.
    // Throws ErroreServer when the folder cannot be written.
    FileParziale(const QString& destinazione, const QString& server);
    ~FileParziale();

    // Writes at the given offset; never past the size that the server announced.
    void Scrivi(qint64 posizione, const char* dati, qint64 quanti, qint64 dimensioneMassima);

    // Checks the size, flushes and puts the file in place, replacing one of the same name.
    void Conferma(qint64 dimensioneAttesa);

    QString PercorsoTemporaneo() const { return file_.fileName(); }

    static bool EUnTemporaneo(const QString& nomeFile);

private:
    [[noreturn]] void ErroreScrittura(const QString& causa) const;

    QString destinazione_;
    QString server_;
    QFile file_;
    bool confermato_ = false;
};
