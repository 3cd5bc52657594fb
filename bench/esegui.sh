#!/usr/bin/env bash
# Runs the benchmark: builds it in Release, starts the test server with large files and the
# delaying proxy, and compares against OpenSSH's client in the same run; then once more with the
# server pinned to CPU 0 and both clients to CPU 1, so that each client has a core of its own.
#   bash bench/esegui.sh        (as root, after scripts/installa-dipendenze.sh)
#   BENCH_SOLO=fissato,grande bash bench/esegui.sh     only the named sections and environments
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/installa-dipendenze.sh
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
proxy=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 bench/proxy_ritardo.py "$proxy" "$porta" 10 &
pid_proxy=$!
trap 'kill $pid_proxy 2>/dev/null || true; bash scripts/server-test.sh ferma bench' EXIT
sleep 0.5
esito=0
QT_QPA_PLATFORM=offscreen ./build-bench/bench/bench_travasatore build-bench/server.env "$proxy" 21 || esito=$?
# The listening sshd's sessions inherit its core; the bench's own children (sftp, the
# multiplexing ssh) inherit the bench's. The server stops at exit, so nothing is unpinned.
stato=$(grep '^STATO=' build-bench/server.env | cut -d= -f2)
taskset -p -c 0 "$(cat "$stato/pid")" >/dev/null
QT_QPA_PLATFORM=offscreen taskset -c 1 ./build-bench/bench/bench_travasatore build-bench/server.env "$proxy" 21 fissato || esito=$?
exit $esito
