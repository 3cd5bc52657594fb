#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 between the program and the test server that injects faults on
command. Prints "PRONTO <porta>" once listening, then reads commands from standard input, one
a line:

    taglia           close every open connection now (a cut cable, a server restarted)
    taglia_dopo N    close the open connections once N more bytes went server to client
    blocca           stop forwarding, connections stay open (a stalled server)
    blocca_dopo N    the same once N more bytes went server to client
    sblocca          forward again
    rifiuta          close new connections at once
    accetta          accept them again
    ritarda MS       the connections opened from then on hold every chunk MS milliseconds in
                     each direction (a distant server: the latency grows, the speed does not
                     shrink)
    cifrari          answers "OK cifrari C_S S_C": the ciphers that the last connection's client
                     offered in its key exchange, each direction's list as sent

Ends by itself when standard input closes. Only for loopback. The benchmark's delaying proxy
uses its delayed delivery (consegna_in_ritardo).
"""
import asyncio
import sys

PORTA_SERVER = None
stato = {"bloccato": False, "rifiuta": False, "taglia_dopo": None, "blocca_dopo": None,
         "ritardo": 0.0, "cifrari": "- -"}
aperte = set()
sblocco = None


async def consegna_in_ritardo(coda, scrittore):
    """Writes each chunk, in order, once its time has come."""
    try:
        while True:
            momento, dati = await coda.get()
            attesa = momento - asyncio.get_running_loop().time()
            if attesa > 0:
                await asyncio.sleep(attesa)
            if dati is None:
                return
            scrittore.write(dati)
            await scrittore.drain()
    except ConnectionError:
        pass


def cifrari_offerti(inizio):
    """The ciphers of the client's first key exchange message (sent in clear after its
    banner), or None while it is not whole."""
    fine_banner = inizio.find(b"\r\n")
    if fine_banner < 0 or len(inizio) < fine_banner + 6:
        return None
    pacchetto = inizio[fine_banner + 2:]
    lunghezza = int.from_bytes(pacchetto[0:4], "big")
    if len(pacchetto) < 4 + lunghezza or pacchetto[5] != 20:
        return None
    dove = 6 + 16  # the message type, then the cookie
    liste = []
    for _ in range(4):  # key exchange, host key, cipher client to server, server to client
        n = int.from_bytes(pacchetto[dove:dove + 4], "big")
        liste.append(pacchetto[dove + 4:dove + 4 + n].decode())
        dove += 4 + n
    return liste[2] + " " + liste[3]


async def inoltra(lettore, scrittore, verso_client, coppia, ritardo):
    inizio = None if verso_client else b""
    coda = asyncio.Queue() if ritardo else None
    consegna = asyncio.create_task(consegna_in_ritardo(coda, scrittore)) if coda else None
    try:
        while True:
            dati = await lettore.read(65536)
            if not dati:
                break
            if inizio is not None:
                inizio += dati
                offerta = cifrari_offerti(inizio)
                if offerta is not None:
                    stato["cifrari"] = offerta
                if offerta is not None or len(inizio) > 65536:
                    inizio = None
            while stato["bloccato"]:
                await sblocco.wait()
            if verso_client and stato["blocca_dopo"] is not None:
                stato["blocca_dopo"] -= len(dati)
                if stato["blocca_dopo"] <= 0:
                    stato["blocca_dopo"] = None
                    stato["bloccato"] = True
                    sblocco.clear()
                    while stato["bloccato"]:
                        await sblocco.wait()
            if verso_client and stato["taglia_dopo"] is not None:
                stato["taglia_dopo"] -= len(dati)
                if stato["taglia_dopo"] <= 0:
                    stato["taglia_dopo"] = None
                    taglia_tutte()
                    return
            if coda is None:
                scrittore.write(dati)
                await scrittore.drain()
            else:
                coda.put_nowait((asyncio.get_running_loop().time() + ritardo, dati))
        if coda is not None:
            coda.put_nowait((asyncio.get_running_loop().time() + ritardo, None))
            await consegna
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        if consegna is not None:
            consegna.cancel()
        chiudi(coppia)


def chiudi(coppia):
    for s in coppia:
        try:
            s.transport.abort()
        except Exception:
            pass
    aperte.discard(coppia)


def taglia_tutte():
    for coppia in list(aperte):
        chiudi(coppia)


async def collega(lettore, scrittore):
    if stato["rifiuta"]:
        scrittore.transport.abort()
        return
    try:
        lettore_s, scrittore_s = await asyncio.open_connection("127.0.0.1", PORTA_SERVER)
    except OSError:
        scrittore.transport.abort()
        return
    coppia = (scrittore, scrittore_s)
    aperte.add(coppia)
    ritardo = stato["ritardo"]
    try:
        await asyncio.gather(inoltra(lettore, scrittore_s, False, coppia, ritardo),
                             inoltra(lettore_s, scrittore, True, coppia, ritardo))
    except asyncio.CancelledError:
        chiudi(coppia)  # the proxy ends with the connection still open


async def comandi():
    global sblocco
    loop = asyncio.get_running_loop()
    ingresso = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(ingresso), sys.stdin)
    while True:
        riga = (await ingresso.readline()).decode().split()
        if not riga:
            if ingresso.at_eof():
                return
            continue
        if riga[0] == "taglia":
            taglia_tutte()
        elif riga[0] == "taglia_dopo":
            stato["taglia_dopo"] = int(riga[1])
        elif riga[0] == "blocca_dopo":
            stato["blocca_dopo"] = int(riga[1])
        elif riga[0] == "blocca":
            stato["bloccato"] = True
            sblocco.clear()
        elif riga[0] == "sblocca":
            stato["bloccato"] = False
            sblocco.set()
        elif riga[0] == "rifiuta":
            stato["rifiuta"] = True
        elif riga[0] == "accetta":
            stato["rifiuta"] = False
        elif riga[0] == "ritarda":
            stato["ritardo"] = int(riga[1]) / 1000.0
        elif riga[0] == "cifrari":
            print("OK cifrari", stato["cifrari"], flush=True)
            continue
        print("OK", riga[0], flush=True)


async def principale():
    global sblocco
    sblocco = asyncio.Event()
    sblocco.set()
    server = await asyncio.start_server(collega, "127.0.0.1", 0)
    print("PRONTO", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await comandi()


if __name__ == "__main__":
    PORTA_SERVER = int(sys.argv[1])
    asyncio.run(principale())
