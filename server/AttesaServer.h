#pragma once

#include "server/RemoteHost.h"

#include <QString>

// Whoever shows the user what the program is waiting for from a server, and lets the user end
// that wait: the window's wait dialog, or the progress of a transfer. It lives on the thread
// that waits and knows no server; the server layer tells it when a wait begins and ends and
// asks it, while one lasts, whether to go on.
class AttesaServer {
public:
    virtual ~AttesaServer() = default;

    // A wait begins. cosa says in Italian what it is for ("Collegamento al server …"), or is
    // empty when the wait around it says it already. Waits nest; each ends with Finisci.
    virtual void Inizia(const QString& cosa) = 0;
    // Asked every 100 ms or so while a wait lasts; false once the user wants it ended.
    virtual bool Continua() = 0;
    // The wait begun last is over: done, failed or ended by the user.
    virtual void Finisci() = 0;
};

namespace Attesa {

// While it lives, the waits of this thread go to osservatore (the innermost one wins; none:
// nobody is told and nothing is ended).
class Osservatore final {
    Q_DISABLE_COPY_MOVE(Osservatore)

public:
    explicit Osservatore(AttesaServer* osservatore);
    ~Osservatore();

private:
    AttesaServer* precedente_;
};

// One wait for a server, from its start to its end.
class InCorso final {
    Q_DISABLE_COPY_MOVE(InCorso)

public:
    explicit InCorso(const QString& cosa = {});
    ~InCorso();

    // Throws the error of an ended wait when the user ended it: for the places where nothing
    // is in flight that would have to be dropped first.
    static void Verifica();

private:
    AttesaServer* osservatore_;
};

// Whether the wait may go on: false once the user ended it, at this question or at an earlier
// one of the same action (later calls of an action that the user ended fail at once). The
// caller drops what is in flight and throws Annullata().
bool Continua();

// The error of a wait that the user ended: the user's own choice, told with no message.
ErroreServer Annullata();

} // namespace Attesa
