#include "transfer_window/Servizi.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QSettings ArchivioUtente() {
#ifdef Q_OS_WIN
    // The current user's registry key itself, without Qt's fallbacks to the machine's keys.
    return QSettings(PosizioneArchivioUtente(NomeEseguibile()), QSettings::NativeFormat);
#else
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("brisantia"),
                     NomeEseguibile());
#endif
}

QString LeggiValoreUtente(const QString& chiave) {
#ifdef Q_OS_WIN
    // Asked of the registry itself: a value written as REG_EXPAND_SZ (%USERPROFILE%\Banca, as
    // an administrator writes it) comes back expanded, as Windows' own programs read it; Qt
    // would give the text with its variables.
    const std::wstring sottochiave = L"Software\\brisantia\\" + NomeEseguibile().toStdWString();
    const std::wstring nome = chiave.toStdWString();
    DWORD dimensione = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, sottochiave.c_str(), nome.c_str(), RRF_RT_REG_SZ, nullptr,
                     nullptr, &dimensione) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring valore(dimensione / sizeof(wchar_t) + 1, L'\0');
    dimensione = static_cast<DWORD>(valore.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, sottochiave.c_str(), nome.c_str(), RRF_RT_REG_SZ, nullptr,
                     valore.data(), &dimensione) != ERROR_SUCCESS) {
        return {};
    }
    return QString::fromWCharArray(valore.c_str());
#else
    const QSettings archivio = ArchivioUtente();
    // A store that cannot be read holds nothing.
    if (archivio.status() != QSettings::NoError) {
        return {};
    }
    return archivio.value(chiave).toString();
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
