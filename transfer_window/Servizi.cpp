#include "transfer_window/Servizi.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

QSettings ArchivioUtente() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("brisantia"),
                     NomeEseguibile());
}

QString NomeEseguibile() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

QString TitoloApplicazione() {
    return QStringLiteral("Travasatore");
}

std::unique_ptr<QMessageBox> CreaMessaggio(QWidget* finestra, const QString& testo) {
    return std::make_unique<QMessageBox>(QMessageBox::NoIcon, TitoloApplicazione(), testo,
                                         QMessageBox::Ok, finestra);
}
