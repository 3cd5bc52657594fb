#!/usr/bin/env python3
"""Include cycles between the program's units (a .h and its .cpp are one unit).

Builds the graph of quoted includes among the sources of the program's rooms, joins each
header with its source, and prints every strongly connected component of more than one unit:
each is a cycle, which ties its rooms together so that none can be understood, tested or moved
alone. Exits 1 when there is any, else prints one line and exits 0.
"""

import re
import sys
from pathlib import Path

STANZE = ["server", "paths", "registro", "trasferimento", "startup", "transfer_window"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def Unita(percorso: Path, radice: Path) -> str:
    return percorso.relative_to(radice).with_suffix("").as_posix()


def CostruisciGrafo(radice: Path) -> dict[str, set[str]]:
    file = [
        f
        for stanza in STANZE
        for f in sorted((radice / stanza).rglob("*"))
        if f.suffix in (".h", ".cpp") and f.is_file()
    ]
    conosciuti = {f.resolve() for f in file}
    grafo: dict[str, set[str]] = {Unita(f, radice): set() for f in file}
    for f in file:
        da = Unita(f, radice)
        for incluso in INCLUDE.findall(f.read_text(encoding="utf-8", errors="replace")):
            # From the project's root as the build names them, or beside the file.
            for candidato in (radice / incluso, f.parent / incluso):
                candidato = candidato.resolve()
                if candidato in conosciuti:
                    a = Unita(candidato, radice)
                    if a != da:
                        grafo[da].add(a)
                    break
    return grafo


def Componenti(grafo: dict[str, set[str]]) -> list[list[str]]:
    """Tarjan's strongly connected components, without recursion."""
    indice: dict[str, int] = {}
    minimo: dict[str, int] = {}
    pila: list[str] = []
    inPila: set[str] = set()
    risultato: list[list[str]] = []
    contatore = 0
    for inizio in sorted(grafo):
        if inizio in indice:
            continue
        lavoro = [(inizio, iter(sorted(grafo[inizio])))]
        indice[inizio] = minimo[inizio] = contatore
        contatore += 1
        pila.append(inizio)
        inPila.add(inizio)
        while lavoro:
            nodo, vicini = lavoro[-1]
            avanzato = False
            for vicino in vicini:
                if vicino not in indice:
                    indice[vicino] = minimo[vicino] = contatore
                    contatore += 1
                    pila.append(vicino)
                    inPila.add(vicino)
                    lavoro.append((vicino, iter(sorted(grafo[vicino]))))
                    avanzato = True
                    break
                if vicino in inPila:
                    minimo[nodo] = min(minimo[nodo], indice[vicino])
            if avanzato:
                continue
            lavoro.pop()
            if lavoro:
                padre = lavoro[-1][0]
                minimo[padre] = min(minimo[padre], minimo[nodo])
            if minimo[nodo] == indice[nodo]:
                componente = []
                while True:
                    membro = pila.pop()
                    inPila.discard(membro)
                    componente.append(membro)
                    if membro == nodo:
                        break
                risultato.append(sorted(componente))
    return risultato


def main() -> int:
    radice = Path(__file__).resolve().parent.parent
    grafo = CostruisciGrafo(radice)
    cicli = sorted(c for c in Componenti(grafo) if len(c) > 1)
    for ciclo in cicli:
        print(f"ciclo di include ({len(ciclo)} unità): " + ", ".join(ciclo))
    if cicli:
        return 1
    print(f"include: nessun ciclo tra {len(grafo)} unità di {', '.join(STANZE)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
