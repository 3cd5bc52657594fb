#pragma once

// What every test against the test server starts from: the server that CTest started, a client
// folder of the test's own (the key that the server accepts and a known_hosts that knows it) and
// the per-user settings in real files of a temporary folder, never the user's own.
#include "supporto/ServerTest.h"

#include <QTemporaryDir>
#include <memory>

class AmbienteServer : public ServerTest {
public:
    // First thing in initTestCase, inside QVERIFY: false, and says why, when CTest started no
    // server; the test must then touch nothing (the fixture's paths are empty).
    [[nodiscard]] bool Prepara();

    const QTemporaryDir& CartellaSsh() const { return cartellaSsh_; }
    QString CartellaImpostazioni() const { return impostazioni_.path(); }
    // The hermetic client options on the test's own folder.
    OpzioniSsh OpzioniClient() const { return Opzioni(cartellaSsh_.path()); }
    // The real remote host on those options, with nobody to answer a prompt.
    std::unique_ptr<RemoteHostSsh> RemoteHostReale() const;

private:
    QTemporaryDir cartellaSsh_;
    QTemporaryDir impostazioni_;
};
