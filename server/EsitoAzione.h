#pragma once

#include "server/RemoteHost.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What the server did to the user's current action. The procedures that skip failing steps
// record the failure here, so that the window can tell the user once per action; and once a
// server could not be reached in an action, the later calls of that action fail at once, with
// no new attempt and no new prompt. Actions nest: a click handled while another action
// processes events is an action of its own.
namespace EsitoAzione {

// Opens an action; the previous one, if any, resumes at Chiudi.
void Apri();
// Closes the current action and gives the message to show, if any.
std::optional<QString> Chiudi();

// Remembers a failure of the current action (the first that the user must read wins).
void Registra(const ErroreServer& errore);

// A connection to host failed in this action (unreachable, refused, declined by the user).
void SegnaConnessioneFallita(const QString& host, const ErroreServer& errore);
std::optional<ErroreServer> ConnessioneFallita(const QString& host);

// Whether a server of the current action could not be reached, refused the login or was given
// up at the user's word (a key or a password prompt declined): whatever that server would have
// had to tell is unknown, and the action gives no verdict that stands on it.
bool ServerMancato();

// The listings that the current action made, by a key of the caller's (the server, the folder,
// what was asked): within one action a folder is listed once, and the repeated listings read
// the answer that the action already has. Nothing is remembered outside any action, and the
// next action lists afresh.
std::optional<QByteArray> ElencoFatto(const QString& chiave);
void RicordaElenco(const QString& chiave, const QByteArray& contenuto);

// The user ended a wait of the current action: every later server call of the action fails
// at once, as the user asked, with no message.
void SegnaInterrotta();
bool Interrotta();

} // namespace EsitoAzione
