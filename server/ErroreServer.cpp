/*
 * Builds the server error, its text kept both for what() and Messaggio().
 */
#include "server/ErroreServer.h"

ErroreServer::ErroreServer(const QString& messaggio, Tipo tipo)
    : std::runtime_error(messaggio.toStdString()), messaggio_(messaggio), tipo_(tipo) {}

// Always Tipo::Operazione, with the exit code kept aside.
ErroreServer::ErroreServer(const QString& messaggio, int codiceUscita)
    : ErroreServer(messaggio, Tipo::Operazione) {
    codiceUscita_ = codiceUscita;
}
