/*
 * Points the native per-user settings at a temporary folder and fills the test's own client
 * folder, on which the real remote hosts are then built.
 */
#include "supporto/AmbienteServer.h"

#include <QSettings>
#include <QtGlobal>

bool AmbienteServer::Prepara() {
    if (!Valido()) {
        qWarning("manca il server di test (TRAVASATORE_SERVER_TEST)");
        return false;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, impostazioni_.path());
    PreparaCartellaSsh(cartellaSsh_);
    return true;
}

std::unique_ptr<RemoteHostSsh> AmbienteServer::RemoteHostReale() const {
    return std::make_unique<RemoteHostSsh>(OpzioniClient(), nullptr);
}
