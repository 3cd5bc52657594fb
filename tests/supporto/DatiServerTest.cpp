/*
 * Reads the KEY=VALUE lines that describe the test server, and writes a client folder holding its
 * key and the known_hosts lines for that server.
 */
#include "supporto/DatiServerTest.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

std::map<QString, QString> LeggiDatiServerTest(const QString& percorso) {
    std::map<QString, QString> valori;
    QFile file(percorso);
    if (!file.open(QIODevice::ReadOnly)) {
        return valori;
    }
    QTextStream testo(&file);
    while (!testo.atEnd()) {
        const QString riga = testo.readLine();
        // The key is the text before the first '=', the value everything after it, e.g.
        // "CHIAVE=a=b" gives CHIAVE and "a=b"; a line without '=' maps the whole line to an empty
        // value, and a repeated key keeps its last value.
        valori[riga.section(QLatin1Char('='), 0, 0)] = riga.section(QLatin1Char('='), 1);
    }
    return valori;
}

QByteArray RigaKnownHosts(const QString& porta, const QString& chiaveHostPubblica) {
    QFile pubblica(chiaveHostPubblica);
    pubblica.open(QIODevice::ReadOnly);
    // Type and key, without the comment.
    const QByteArray chiave = pubblica.readAll().trimmed().split(' ').mid(0, 2).join(' ');
    return "[127.0.0.1]:" + porta.toLatin1() + ' ' + chiave + '\n';
}

void PreparaCartellaClient(const QString& cartella, const QString& chiave,
                           const QString& chiaveHostPubblica, const QStringList& porte) {
    const QDir dir(cartella);
    QDir().mkpath(cartella);
    if (!chiave.isEmpty()) {
        const QString copia = dir.filePath(QStringLiteral("id_ed25519"));
        // QFile::copy does not overwrite an existing file, so the old copy goes first.
        QFile::remove(copia);
        QFile::copy(chiave, copia);
        QFile::setPermissions(copia, QFile::ReadOwner | QFile::WriteOwner);
    }
    if (porte.isEmpty()) {
        return; // no known_hosts at all, as for a user who never connected
    }
    QFile known(dir.filePath(QStringLiteral("known_hosts")));
    // WriteOnly truncates a known_hosts already there, so only the given ports remain in it.
    known.open(QIODevice::WriteOnly);
    for (const QString& porta : porte) {
        known.write(RigaKnownHosts(porta, chiaveHostPubblica));
    }
}
