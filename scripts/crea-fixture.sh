#!/usr/bin/env bash
# Builds an Orvena server tree: company 750 with dates and times in Bonifici and Riba passive,
# documents in them, and /usr/orvena/tmp/docrib. Used by the tests and by the demo.
#   crea-fixture.sh CARTELLA
set -euo pipefail
radice=${1:?manca la cartella}
rm -rf "$radice"
mkdir -p "$radice"
cd "$radice"

documento() { # path, then the text
    mkdir -p "$(dirname "$1")"
    printf '%s\r\n' "$2" >"$1"
}

for area in DOCBON RIBPAS; do
    base=$area/750
    documento "$base/leggimi.txt" "un file accanto alle cartelle delle date"
    # 16 January 2024: two batches; 15 January: one; 31 December 2023: none.
    documento "$base/240116/101500/BON0001.txt" "0001 bonifico 1.250,00 EUR"
    documento "$base/240116/101500/BON0002.txt" "0002 bonifico 98,40 EUR"
    documento "$base/240116/101500/BON0003.txt" "0003 bonifico 15.000,00 EUR"
    documento "$base/240116/101500/riepilogo" "riepilogo del lotto"
    documento "$base/240116/093000/BON0100.txt" "0100 bonifico 10,00 EUR"
    documento "$base/240116/093000/BON0101.txt" "0101 bonifico 20,00 EUR"
    documento "$base/240116/nota.txt" "un file accanto alle cartelle delle ore"
    documento "$base/240115/093000/BON0050.txt" "0050 bonifico 500,00 EUR"
    mkdir -p "$base/231231"
done
mkdir -p RIBPAS/750/240116/101500/allegati
documento RIBPAS/750/240116/101500/allegati/a.txt "allegato"

documento tmp/docrib "tracciato riba attive"
