#!/usr/bin/env bash
# Runs the benchmark: builds it in Release, starts the test server with large files and the
# delaying proxies (10 and 40 ms each way), and compares against OpenSSH's client in the same
# run; then once more with the server pinned to CPU 0 and both clients to CPU 1, so that each
# client has a core of its own; then, pinned the same way, the transfers through the window with
# the accessibility bridge on, in a D-Bus session with the AT-SPI bus and an X display of their
# own (skipped, with a line that says so, where the AT-SPI bus launcher is missing).
#   bash bench/esegui.sh        (as root, after scripts/installa-dipendenze.sh)
#   BENCH_SOLO=fissato,grande bash bench/esegui.sh     only the named sections and environments
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/installa-dipendenze.sh
# The accessibility bridge's bus and the session that carries it, for the bench alone.
for pacchetto in at-spi2-core dbus; do
    if ! dpkg-query -W -f='${Status}' "$pacchetto" 2>/dev/null | grep -q "install ok installed"; then
        { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
            --no-install-recommends "$pacchetto"; } ||
            echo "$pacchetto non installato: la prova con l'accessibilità sarà saltata" >&2
    fi
done
cmake --preset linux-bench
cmake --build --preset linux-bench --target bench_travasatore
radice=$PWD/build-bench/fixture
if [[ ! -f "$radice/bench/1G.bin" ]]; then
    bash scripts/crea-fixture.sh "$radice"
    mkdir -p "$radice/bench/piccoli" "$radice/DOCBON/901/240101/080000" "$radice/DOCBON/902/240101/080000"
    head -c 256M /dev/urandom >"$radice/bench/256M.bin"
    head -c 1G /dev/urandom >"$radice/bench/1G.bin"
    for i in $(seq 0 499); do
        head -c 8192 /dev/urandom >"$radice/bench/piccoli/$i.bin"
        cp "$radice/bench/piccoli/$i.bin" "$radice/DOCBON/901/240101/080000/doc$i.bin"
    done
    cp "$radice/bench/256M.bin" "$radice/DOCBON/902/240101/080000/grande.bin"
fi
bash scripts/server-test.sh avvia bench "$radice" >build-bench/server.env
echo "FIXTURE=$radice" >>build-bench/server.env
porta=$(grep '^PORTA=' build-bench/server.env | cut -d= -f2)
porta_libera() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
proxy=$(porta_libera)
python3 bench/proxy_ritardo.py "$proxy" "$porta" 10 &
pid_proxy=$!
proxy_lento=$(porta_libera)
python3 bench/proxy_ritardo.py "$proxy_lento" "$porta" 40 &
pid_proxy_lento=$!
# shellcheck source=scripts/wine-comune.sh
source scripts/wine-comune.sh # AvviaXvfb
trap 'kill $pid_proxy $pid_proxy_lento $xvfb_pid 2>/dev/null || true; bash scripts/server-test.sh ferma bench' EXIT
sleep 0.5
esito=0
QT_QPA_PLATFORM=offscreen ./build-bench/bench/bench_travasatore build-bench/server.env "$proxy" 21 \
    "$proxy:10" "$proxy_lento:40" || esito=$?
# The listening sshd's sessions inherit its core; the bench's own children (sftp, the
# multiplexing ssh) inherit the bench's. The server stops at exit, so nothing is unpinned.
stato=$(grep '^STATO=' build-bench/server.env | cut -d= -f2)
taskset -p -c 0 "$(cat "$stato/pid")" >/dev/null
QT_QPA_PLATFORM=offscreen taskset -c 1 ./build-bench/bench/bench_travasatore build-bench/server.env "$proxy" 21 fissato || esito=$?
# Qt's bridge to AT-SPI lives in its X platform only (offscreen has none), and finds the
# accessibility bus through the session bus: a session of its own, the bus launcher started in it.
if [[ -x /usr/libexec/at-spi-bus-launcher ]] && command -v dbus-run-session >/dev/null; then
    AvviaXvfb build-bench
    # shellcheck disable=SC2016  # expanded by the inner shell
    dbus-run-session -- bash -c '
        /usr/libexec/at-spi-bus-launcher --launch-immediately &
        bus=$!
        sleep 0.5
        rc=0
        QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 taskset -c 1 \
            ./build-bench/bench/bench_travasatore build-bench/server.env "$1" 21 accessibilita || rc=$?
        kill "$bus" 2>/dev/null || true
        exit "$rc"' accessibilita "$proxy" || esito=$?
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
else
    echo "== accessibilita: saltata (manca /usr/libexec/at-spi-bus-launcher o dbus-run-session)"
fi
exit $esito
