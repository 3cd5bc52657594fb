#!/usr/bin/env bash
# Takes the README's pictures (docs/*.png) from the demo tree plus one large document and a
# batch of many small ones, and the journal of copies that their transfers wrote as a
# spreadsheet opens it (LibreOffice Calc, headless).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/installa-dipendenze.sh
if ! command -v soffice >/dev/null || ! command -v pdftoppm >/dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        libreoffice-calc-nogui poppler-utils >/dev/null
fi
cmake --preset linux-bench >/dev/null
cmake --build --preset linux-bench --target schermate
radice=$PWD/build-bench/fixture-schermate
bash scripts/crea-fixture.sh "$radice"
mkdir -p "$radice/DOCBON/751/240116/101500"
cp "$radice/DOCBON/750/240116/101500/BON0001.txt" "$radice/DOCBON/751/240116/101500/"
head -c 400M /dev/zero >"$radice/DOCBON/751/240116/101500/ARCHIVIO2023.zip"
# A batch of many small documents.
mkdir -p "$radice/DOCBON/752/240116/101500"
for i in $(seq -w 1 300); do
    head -c 5120 /dev/zero | tr '\0' 'x' >"$radice/DOCBON/752/240116/101500/BON0$i.txt"
done
bash scripts/server-test.sh avvia schermate "$radice" >build-bench/schermate.env
trap 'bash scripts/server-test.sh ferma schermate' EXIT
mkdir -p docs
QT_QPA_PLATFORM=offscreen ./build-bench/bench/schermate build-bench/schermate.env docs
# Its first lines as an Italian office sees them (dates read and shown as dates), the sheet on
# one page.
tabella=$(mktemp -d)
head -n 12 docs/registro-copie.csv >"$tabella/registro-copie.csv"
rm docs/registro-copie.csv
LANG=it_IT.UTF-8 LC_ALL=it_IT.UTF-8 soffice --headless --infilter="CSV:59,34,76,1,,1040" \
    --convert-to 'pdf:calc_pdf_Export:{"SinglePageSheets":{"type":"boolean","value":"true"}}' \
    --outdir "$tabella" "$tabella/registro-copie.csv" >/dev/null 2>&1
pdftoppm -r 110 -png -singlefile "$tabella/registro-copie.pdf" docs/registro
rm -rf "$tabella"
ls -la docs
