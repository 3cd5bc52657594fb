#pragma once

#include "server/ssh/StrumentiLibssh.h"

#include <QString>

#include <libssh/libssh.h>

class RichiesteAccesso;

// A private key for the login, read from its file; null when the file holds no key that can be
// used. A key protected by a passphrase is opened only when the server would accept its public
// half, so that a key kept for other servers asks nothing; when that half cannot be read the
// passphrase is asked all the same. The passphrase is asked through the login prompt, like a
// password, at most three times; it is used for this one reading and wiped. A cancel or three
// wrong answers give null: the login goes on with the next key and then the password. A
// connection lost meanwhile also gives null; the caller's next call to the server reports it.
ssh::Chiave ApriChiavePrivata(ssh_session sessione, const QString& file,
                              RichiesteAccesso* richieste, const QString& host);
