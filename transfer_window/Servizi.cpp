#include "transfer_window/Servizi.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

QSettings ArchivioUtente() {
#ifdef Q_OS_WIN
    // The current user's registry key itself, without Qt's fallbacks to the machine's keys.
    return QSettings(PosizioneArchivioUtente(NomeEseguibile()), QSettings::NativeFormat);
#else
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("brisantia"),
                     NomeEseguibile());
#endif
}

QString NomeEseguibile() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString TitoloApplicazione() {
    return QStringLiteral("Travasatore");
}

QString EsempioParametri(const QString& eseguibile, bool regoleWindows) {
    return eseguibile + (regoleWindows ? QStringLiteral(".exe") : QString()) +
           QStringLiteral(" -h 128.0.0.1 -c 750");
}

QString PosizioneArchivioUtente(const QString& eseguibile, bool regoleWindows) {
    if (regoleWindows) {
        return QStringLiteral("HKEY_CURRENT_USER\\Software\\brisantia\\") + eseguibile;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/brisantia/") + eseguibile + QStringLiteral(".conf");
}

std::unique_ptr<QMessageBox> CreaMessaggio(QWidget* finestra, const QString& testo) {
    return std::make_unique<QMessageBox>(QMessageBox::NoIcon, TitoloApplicazione(), testo,
                                         QMessageBox::Ok, finestra);
}
