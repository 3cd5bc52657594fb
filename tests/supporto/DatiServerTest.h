#pragma once

// What scripts/server-test.sh prints about the server it started (PORTA=…, CHIAVE=…), and the
// OpenSSH client folder that reaches it: shared by the tests and by the bench tools.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>

std::map<QString, QString> LeggiDatiServerTest(const QString& percorso);

// The known_hosts line of the test server under a port of 127.0.0.1.
QByteArray RigaKnownHosts(const QString& porta, const QString& chiaveHostPubblica);

// A client folder of its own: the key that the server accepts (unless chiave is empty) and a
// known_hosts that knows the server under each port (no port: no known_hosts, as for a
// user who never connected).
void PreparaCartellaClient(const QString& cartella, const QString& chiave,
                           const QString& chiaveHostPubblica, const QStringList& porte);
