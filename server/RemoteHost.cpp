/*
 * Defines an ErroreServer constructor taking only the message, kept for what() and Messaggio().
 */
#include "server/RemoteHost.h"

ErroreServer::ErroreServer(const QString& messaggio)
    : std::runtime_error(messaggio.toStdString()), messaggio_(messaggio) {}
