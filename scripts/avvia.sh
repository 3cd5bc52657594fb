#!/usr/bin/env bash
# Installs what is needed, builds the program and opens it. Without a display it runs under a
# virtual one and saves a screenshot in build/schermata.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/installa-dipendenze.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRAVASATORE_TESTS=OFF
cmake --build build --target Travasatore
argomenti=("$@")
if [[ -n "${DISPLAY:-}" ]]; then
    exec ./build/Travasatore "${argomenti[@]}"
fi
Xvfb :77 -screen 0 1024x640x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=:77 ./build/Travasatore "${argomenti[@]}" &
programma=$!
sleep "${ATTESA_SCHERMATA:-3}"
DISPLAY=:77 import -window root build/schermata.png && echo "Schermata: build/schermata.png"
echo "Il programma gira su un display virtuale (:77); Ctrl+C per chiuderlo."
wait $programma
