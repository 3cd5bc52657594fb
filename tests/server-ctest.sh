#!/usr/bin/env bash
# Starts and stops the test server for CTest: the fixture tree in the build folder, the
# connection details in server-test.env beside it.
#   server-ctest.sh avvia|ferma CARTELLA_BUILD
set -euo pipefail
azione=${1:?}
build=$(realpath "${2:?}")
script=$(dirname "$(realpath "$0")")/../scripts
nome=ctest-$(printf '%s' "$build" | md5sum | cut -c1-12)
# A small file system of the tests' own (2 MiB), for a destination that fills up.
disco=$build/disco-piccolo
if [[ "$azione" == ferma ]]; then
    bash "$script/server-test.sh" ferma "$nome"
    mountpoint -q "$disco" && umount "$disco"
    exit 0
fi
mkdir -p "$disco"
mountpoint -q "$disco" || mount -t tmpfs -o size=2m,mode=0755 tmpfs "$disco" || true
bash "$script/crea-fixture.sh" "$build/fixture-orvena"
bash "$script/server-test.sh" avvia "$nome" "$build/fixture-orvena" >"$build/server-test.env"
echo "FIXTURE=$build/fixture-orvena" >>"$build/server-test.env"
mountpoint -q "$disco" && echo "DISCO_PICCOLO=$disco" >>"$build/server-test.env"
cat "$build/server-test.env"
