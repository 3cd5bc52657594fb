#!/usr/bin/env python3
"""A server that lies, for the tests: the login command of the test server's hostile users
(scripts/server-test.sh). Each user name is one kind of lie; the SFTP ones stand between the
program and OpenSSH's sftp-server, the shell one between the program and /bin/sh.

    sftpvuoto     every DATA reply is sent without its bytes
    sftptrattiene the reply to the first read at offset 0 is never sent; every other reply is;
                  the number of read requests received so far is written to
                  /tmp/.ostile-sftptrattiene (the server's /tmp)
    sftprotto     the first DATA reply's data length runs past its packet
    shellfiume    after the header of a fetch the shell sends bytes without end

Any other command runs as the user's normal shell would run it.
"""
import os
import struct
import subprocess
import sys
import threading

SFTP_SERVER = "/usr/lib/openssh/sftp-server"
READ, DATA = 5, 103
utente = os.environ.get("USER", "")
comando = os.environ.get("SSH_ORIGINAL_COMMAND", "")


def leggi_esatti(flusso, n):
    dati = b""
    while len(dati) < n:
        pezzo = flusso.read(n - len(dati))
        if not pezzo:
            return None
        dati += pezzo
    return dati


def pacchetti(flusso):
    """Whole SFTP packets (length included) as they come."""
    while True:
        testa = leggi_esatti(flusso, 4)
        if testa is None:
            return
        corpo = leggi_esatti(flusso, struct.unpack(">I", testa)[0])
        if corpo is None:
            return
        yield testa + corpo


def sftp():
    server = subprocess.Popen([SFTP_SERVER], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    uscita = sys.stdout.buffer
    blocco = threading.Lock()
    trattenuto = {"id": None}
    letture = {"n": 0}

    def scrivi(dati):
        with blocco:
            uscita.write(dati)
            uscita.flush()

    def dal_server():
        primo_dato = True
        for p in pacchetti(server.stdout):
            tipo = p[4]
            id_ = struct.unpack(">I", p[5:9])[0] if len(p) >= 9 else None
            if utente == "sftptrattiene" and id_ is not None and id_ == trattenuto["id"]:
                continue
            if utente == "sftpvuoto" and tipo == DATA:
                p = struct.pack(">IBII", 9, DATA, id_, 0)
            if utente == "sftprotto" and tipo == DATA and primo_dato:
                primo_dato = False
                p = p[:9] + struct.pack(">I", 0xFFFFFFF0) + p[13:]
            scrivi(p)
        os._exit(0)

    threading.Thread(target=dal_server, daemon=True).start()
    for p in pacchetti(sys.stdin.buffer):
        tipo = p[4]
        if tipo == READ and len(p) >= 13:
            id_ = struct.unpack(">I", p[5:9])[0]
            lunghezza_handle = struct.unpack(">I", p[9:13])[0]
            posizione = struct.unpack(">Q", p[13 + lunghezza_handle:21 + lunghezza_handle])[0]
            if utente == "sftptrattiene":
                letture["n"] += 1
                if posizione == 0 and trattenuto["id"] is None:
                    trattenuto["id"] = id_
                with open("/tmp/.ostile-sftptrattiene", "w") as registro:
                    registro.write(str(letture["n"]))
        server.stdin.write(p)
        server.stdin.flush()
    server.stdin.close()
    server.wait()


def shell():
    """Runs the program's shell; the first fetch header is followed by bytes without end."""
    sh = subprocess.Popen(["/bin/sh", "-c", comando], stdin=sys.stdin, stdout=subprocess.PIPE)
    uscita = sys.stdout.buffer
    precedente = b""
    while True:
        pezzo = sh.stdout.read1(65536)
        if not pezzo:
            return
        visto = precedente + pezzo
        dove = visto.find(b"__FILE_")
        if dove >= 0:
            fine_riga = visto.find(b"\n", dove)
            if fine_riga >= 0 and visto[visto.find(b"__", dove + 7) + 2:fine_riga].startswith(b"0 "):
                uscita.write(pezzo[:max(0, fine_riga + 1 - len(precedente))])
                uscita.flush()
                riempitivo = b"x" * 65536
                try:
                    while True:
                        uscita.write(riempitivo)
                        uscita.flush()
                except (BrokenPipeError, OSError):
                    return
        uscita.write(pezzo)
        uscita.flush()
        precedente = visto[-256:]


if "sftp" in comando:
    if utente == "shellfiume":
        os.execv(SFTP_SERVER, [SFTP_SERVER])
    sftp()
elif utente == "shellfiume":
    shell()
else:
    os.execv("/bin/sh", ["/bin/sh", "-c", comando])
