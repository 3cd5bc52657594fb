#include "transfer_window/Servizi.h"

#include <QCoreApplication>
#include <QFileInfo>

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
