#pragma once

#include "server/RemoteHost.h"
#include "server/ssh/CanaleShell.h"

#include <QList>
#include <map>
#include <memory>
#include <optional>

class CanaliSsh;
class FileParziale;

// The documents announced for a transfer from one server, and what went ahead for them on one
// connection. Near servers: the next documents' opens and reads go over an SFTP channel of
// their own while the current one is written, and one cksum on the server covers many of
// them. Far ones: the next documents' fetches through the shell go out at once and come back
// one after the other. Each document is still taken, checked and put in place only in its own
// turn, in the order of the announcement.
class DocumentiAnnunciati final {
    Q_DISABLE_COPY_MOVE(DocumentiAnnunciati)

public:
    explicit DocumentiAnnunciati(QList<DocumentoPreannunciato> documenti);
    ~DocumentiAnnunciati();

    // Whether a fetch of this file to this place is the next announced document.
    bool EIlProssimo(const QString& percorsoServer, const QString& percorsoLocale) const;
    // Takes the next document over the connection, checked and in place, and returns what
    // landed. A failure raises ErroreServer; the caller then drops the announcement (Lascia).
    DocumentoCopiato Scarica(CanaliSsh& c, const AvanzamentoFetch& avanzamento);
    bool Finiti() const { return prossimo_ == documenti_.size(); }
    // Drops whatever went ahead on the connection, if it went there: nothing of it stays on the
    // PC, and nothing of it is left for the next exchange to read.
    void Lascia(CanaliSsh& c);
    // The connection that what went ahead went to (0: none yet).
    quint64 Connessione() const { return connessione_; }

private:
    // A new connection: nothing of what went ahead is on it.
    void RicominciaSu(CanaliSsh& c);
    DocumentoCopiato ScaricaVicino(CanaliSsh& c, const AvanzamentoFetch& avanzamento);
    // The next documents' cksum in one process on the server, and their opens and reads.
    void AvviaCksum(CanaliSsh& c);
    void AvviaAnticipo(CanaliSsh& c);
    // The server's cksum of the current document: from its group (read once for all of them),
    // or, when the group said nothing of it, asked for alone.
    CanaleShell::Cksum CksumDelServer(CanaliSsh& c);
    // The next documents that are in by now go to their temporary files; their turn still
    // checks and confirms them.
    void ScriviInAnticipo(CanaliSsh& c);
    DocumentoCopiato ScaricaLontano(CanaliSsh& c, const AvanzamentoFetch& avanzamento);
    // A document's temporary copy, with the umask read once for the whole transfer.
    std::unique_ptr<FileParziale> NuovaCopia(const DocumentoPreannunciato& documento) const;

    QList<DocumentoPreannunciato> documenti_;
    quint32 maschera_;
    qsizetype prossimo_ = 0;  // the document that the next fetch should ask for
    quint64 connessione_ = 0; // the connection that what follows went to

    // Near servers: each document's number among the connection's SftpAnticipato, and the
    // cksum of the documents from inizioGruppo_ to fineGruppo_ (excluded) on its way.
    std::map<qsizetype, qsizetype> sftp_;
    qsizetype avviatiSftp_ = 0;
    quint64 generazioneSftp_ = 0;
    // Documents already in, written ahead of their turn into their temporary files.
    std::map<qsizetype, std::unique_ptr<FileParziale>> scritti_;
    std::optional<CanaleShell::CksumGruppo> gruppo_;
    qsizetype inizioGruppo_ = 0;
    qsizetype fineGruppo_ = 0;
    std::map<qsizetype, CanaleShell::Cksum> cksum_;
    bool senzaCksum_ = false;
    // Far servers: the fetches sent through the shell.
    std::map<qsizetype, CanaleShell::Invio> invii_;
    qsizetype inviati_ = 0;
};
