/*
 * Lets the user pick an existing folder in a dialog that opens on the desktop, or on the home
 * folder when there is no desktop.
 */
#include "paths/ScegliCartella.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

QString ScegliCartella(QWidget* finestra, const QString& invito) {
    QString inizio = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (inizio.isEmpty() || !QDir(inizio).exists()) {
        inizio = QDir::homePath();
    }
    const QString scelta = QFileDialog::getExistingDirectory(
        finestra, invito, inizio, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog gives an empty text, which stays empty here.
    return QDir::toNativeSeparators(scelta);
}
