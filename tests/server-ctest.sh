#!/usr/bin/env bash
# Starts and stops the test server for CTest: the fixture tree in the build folder, the
# connection details in server-test.env beside it.
#   server-ctest.sh avvia|ferma CARTELLA_BUILD
set -euo pipefail
azione=${1:?}
build=$(realpath "${2:?}")
script=$(dirname "$(realpath "$0")")/../scripts
nome=ctest-$(printf '%s' "$build" | md5sum | cut -c1-12)
if [[ "$azione" == ferma ]]; then
    bash "$script/server-test.sh" ferma "$nome"
    exit 0
fi
bash "$script/crea-fixture.sh" "$build/fixture-orvena"
bash "$script/server-test.sh" avvia "$nome" "$build/fixture-orvena" >"$build/server-test.env"
echo "FIXTURE=$build/fixture-orvena" >>"$build/server-test.env"
cat "$build/server-test.env"
