#!/usr/bin/env python3
"""A TCP proxy on loopback that delays every chunk by a fixed time in each direction, so that
the benchmark can measure round trips as over a real network. Only for 127.0.0.1.

    proxy_ritardo.py PORTA_ASCOLTO PORTA_SERVER MILLISECONDI
"""
import asyncio
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "supporto"))
from proxy_guasti import consegna_in_ritardo  # noqa: E402  the tests' own delayed delivery


async def inoltra(lettore, scrittore, ritardo):
    coda = asyncio.Queue()
    compito = asyncio.create_task(consegna_in_ritardo(coda, scrittore))
    try:
        while True:
            dati = await lettore.read(262144)
            if not dati:
                break
            coda.put_nowait((asyncio.get_running_loop().time() + ritardo, dati))
    except ConnectionError:
        pass
    coda.put_nowait((asyncio.get_running_loop().time() + ritardo, None))
    await compito
    scrittore.close()


async def principale(ascolto, server, ritardo):
    async def collega(lettore, scrittore):
        try:
            lettore_s, scrittore_s = await asyncio.open_connection("127.0.0.1", server)
        except OSError:
            scrittore.close()
            return
        await asyncio.gather(inoltra(lettore, scrittore_s, ritardo),
                             inoltra(lettore_s, scrittore, ritardo),
                             return_exceptions=True)

    srv = await asyncio.start_server(collega, "127.0.0.1", ascolto)
    async with srv:
        await srv.serve_forever()


if __name__ == "__main__":
    asyncio.run(principale(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]) / 1000.0))
