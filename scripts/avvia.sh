#!/usr/bin/env bash
# Installs what is needed, builds the program, starts the demo Orvena server on this machine
# and opens the program against it (company 750, mode Bonifici unless other options are given).
# Without a display it runs under a virtual one and saves a screenshot in build/schermata.png.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/installa-dipendenze.sh
cmake --preset linux
cmake --build --preset linux

# The demo server, with its own tree and a client folder of its own (key and known_hosts), so
# that nothing of the user's ~/.ssh is touched.
demo=$PWD/build/demo
bash scripts/crea-fixture.sh "$demo/orvena"
eval "$(bash scripts/server-test.sh avvia demo "$demo/orvena" | sed 's/^/export /')"
trap 'bash scripts/server-test.sh ferma demo' EXIT
mkdir -p "$demo/ssh"
chmod 700 "$demo/ssh"
install -m 600 "$CHIAVE" "$demo/ssh/id_ed25519"
echo "[127.0.0.1]:$PORTA $(cut -d' ' -f1,2 "$HOSTKEY")" >"$demo/ssh/known_hosts"
export TRAVASATORE_SSH_DIR=$demo/ssh

argomenti=("$@")
if ((${#argomenti[@]} == 0)); then
    argomenti=(-h "root@127.0.0.1:$PORTA" -c 750 -f B)
fi
echo "Server dimostrativo su 127.0.0.1:$PORTA; avvio: Travasatore ${argomenti[*]}"
if [[ -n "${DISPLAY:-}" ]]; then
    ./build/Travasatore "${argomenti[@]}"
    exit 0
fi
Xvfb :77 -screen 0 1024x640x24 >/dev/null 2>&1 &
xvfb=$!
programma=
# Ctrl+C or a kill ends the program, the virtual display and the demo server together.
trap 'kill $programma $xvfb 2>/dev/null || true; bash scripts/server-test.sh ferma demo' EXIT
trap 'exit 130' INT TERM
sleep 1
DISPLAY=:77 ./build/Travasatore "${argomenti[@]}" &
programma=$!
sleep "${ATTESA_SCHERMATA:-4}"
DISPLAY=:77 import -window root build/schermata.png && echo "Schermata: build/schermata.png"
echo "Il programma gira su un display virtuale (:77); Ctrl+C per chiuderlo."
wait $programma
