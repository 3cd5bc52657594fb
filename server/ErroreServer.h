#pragma once

#include <QString>
#include <optional>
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
    // A command on the server that ended with codiceUscita: the caller that wrote the command
    // may know what that code means.
    ErroreServer(const QString& messaggio, int codiceUscita);
    QString Messaggio() const { return messaggio_; }
    Tipo TipoErrore() const { return tipo_; }
    std::optional<int> CodiceUscita() const { return codiceUscita_; }

private:
    QString messaggio_;
    Tipo tipo_;
    std::optional<int> codiceUscita_;
};
