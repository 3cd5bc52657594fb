#pragma once

#include <QString>
#include <stdexcept>

// The one error type of the server layer: its text is Italian and meant for the user.
class ErroreServer : public std::runtime_error {
public:
    enum class Tipo {
        Operazione,  // this call failed; the connection is still good
        Connessione, // the server cannot be reached or refused us: later calls fail too
        Annullato,   // the user's own choice (a prompt cancelled, a key declined, a stop)
    };

    explicit ErroreServer(const QString& messaggio, Tipo tipo = Tipo::Operazione);
    QString Messaggio() const { return messaggio_; }
    Tipo TipoErrore() const { return tipo_; }

private:
    QString messaggio_;
    Tipo tipo_;
};
