#pragma once

#include <QString>

// The -h text as OpenSSH's client reads it: [user@]host[:port], an IPv6 address in brackets.
struct IndirizzoServer {
    QString utente; // empty: the login name (or the client configuration's User)
    QString host;
    int porta = 0; // 0: the default (22, or the configuration's Port)
    bool valido = false;
};

IndirizzoServer AnalizzaIndirizzo(const QString& testo);

// A login name that reaches a local shell as it stands (a ProxyCommand's %r) can run commands
// there, so, like OpenSSH's client, names holding shell metacharacters, blanks or control
// characters, or beginning with "-", are refused. Stricter than OpenSSH's rule: "$", the
// backslash, globs and "~" go too, since no login name needs them.
bool NomeUtenteAmmesso(const QString& utente);
