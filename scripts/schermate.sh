#!/usr/bin/env bash
# Takes the README's pictures (docs/*.png) from the demo tree plus one large document and a
# batch of many small ones.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/installa-dipendenze.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAVASATORE_TESTS=OFF -DTRAVASATORE_BENCH=ON >/dev/null
cmake --build build-bench --target schermate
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
ls -la docs
