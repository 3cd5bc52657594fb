#include "server/LocalWorkspace.h"

#include "server/RemoteHost.h"

#include <QDir>
#include <QTemporaryDir>

QString LocalWorkspace::WorkFolder() {
    // QTemporaryDir creates the folder with owner-only rights and removes it at exit.
    static QTemporaryDir cartella(QDir::tempPath() + QStringLiteral("/Travasatore-XXXXXX"));
    if (!cartella.isValid()) {
        throw ErroreServer(QStringLiteral("Impossibile creare la cartella di lavoro locale: %1")
                               .arg(cartella.errorString()));
    }
    return QDir::toNativeSeparators(cartella.path());
}
