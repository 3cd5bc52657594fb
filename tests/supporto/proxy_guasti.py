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

Ends by itself when standard input closes. Only for loopback. The benchmark's delaying proxy
uses its delayed delivery (consegna_in_ritardo).
"""
import asyncio
import sys

PORTA_SERVER = None
stato = {"bloccato": False, "rifiuta": False, "taglia_dopo": None, "blocca_dopo": None,
         "ritardo": 0.0}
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


async def inoltra(lettore, scrittore, verso_client, coppia, ritardo):
    coda = asyncio.Queue() if ritardo else None
    consegna = asyncio.create_task(consegna_in_ritardo(coda, scrittore)) if coda else None
    try:
        while True:
            dati = await lettore.read(65536)
            if not dati:
                break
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
