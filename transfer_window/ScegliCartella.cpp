/*
 * Opens a modal folder chooser and returns the chosen path, or an empty string on cancel. On
 * Windows it is the shell's browser; elsewhere it is Qt's file dialog, whose result comes back
 * with native separators.
 */
#include "transfer_window/ScegliCartella.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QWidget>

#ifdef Q_OS_WIN
#include "transfer_window/ScegliCartellaWindows.h"
#endif

QString ScegliCartella(QWidget* finestra, const QString& invito) {
#ifdef Q_OS_WIN
    // The shell browser is owned by the top-level window that holds finestra, not by the widget
    // itself. A null finestra gives an ownerless browser.
    const HWND handle = finestra ? reinterpret_cast<HWND>(finestra->window()->winId()) : nullptr;
    return QString::fromStdWString(ScegliCartellaShell(handle, invito.toStdWString()));
#else
    // Elsewhere Qt's own folder dialog: file-system folders only, modal, from the desktop.
    QString inizio = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    // Falls back to the home folder when there is no desktop location or the folder is missing.
    if (inizio.isEmpty() || !QDir(inizio).exists()) {
        inizio = QDir::homePath();
    }
    QFileDialog dialogo(finestra, invito, inizio);
    dialogo.setFileMode(QFileDialog::Directory);
    dialogo.setOption(QFileDialog::ShowDirsOnly);
    dialogo.setLabelText(QFileDialog::LookIn, invito);
    dialogo.setWindowModality(Qt::WindowModal);
    // An accepted dialog with no selection counts as a cancel.
    if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty()) {
        return {};
    }
    return QDir::toNativeSeparators(dialogo.selectedFiles().first());
#endif
}
