#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (seconds, default
# 20), starting from the corpus kept in fuzz/corpus. New inputs go to a scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."
secondi=${1:-20}
CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz
# The targets as CMake lists them, each with its corpus folder of the same name.
while read -r bersaglio; do
    lavoro=$(mktemp -d)
    echo "fuzz_$bersaglio: $secondi s"
    if ! ./build-fuzz/fuzz_$bersaglio -max_total_time="$secondi" -artifact_prefix="$lavoro/" \
        "$lavoro" "fuzz/corpus/$bersaglio" </dev/null >"$lavoro/log" 2>&1; then
        tail -n 40 "$lavoro/log" >&2
        echo "fuzz_$bersaglio ha trovato un errore; l'ingresso è in $lavoro" >&2
        exit 1
    fi
    grep -E '^Done' "$lavoro/log" || true
    rm -rf "$lavoro"
done <build-fuzz/bersagli.txt
