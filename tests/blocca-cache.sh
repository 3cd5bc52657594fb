#!/usr/bin/env bash
# Two runs that take the cache of the Windows libraries at once: the second waits, says so,
# and goes on only when the first lets go.
#   blocca-cache.sh CARTELLA_SCRIPT
set -euo pipefail
. "${1:?manca la cartella degli script}/blocca-cache.sh"
cache=$(mktemp -d)
trap 'rm -rf "$cache"' EXIT
eventi=$cache/eventi
# Waits up to 10 s for a line in a file; false if it never came.
Attendi() {
    for _ in $(seq 1 100); do
        grep -qF "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

(
    BloccaCache "$cache"
    echo "primo dentro" >>"$eventi"
    # Holds the cache until the second has said that it waits (or for 10 s).
    Attendi "$cache/secondo.out" "attendo" || true
    echo "primo fuori" >>"$eventi"
    LiberaCache
    # Still running, the cache no longer its.
    Attendi "$eventi" "secondo dentro" || true
) &
primo=$!
Attendi "$eventi" "primo dentro"
(
    BloccaCache "$cache"
    echo "secondo dentro" >>"$eventi"
) >"$cache/secondo.out" &
secondo=$!
wait "$secondo"
wait "$primo"

atteso="primo dentro
primo fuori
secondo dentro"
if [[ "$(cat "$eventi")" != "$atteso" ]]; then
    printf 'ordine sbagliato:\n%s\n' "$(cat "$eventi")" >&2
    exit 1
fi
grep -qx "Un'altra esecuzione di windows.sh sta usando la cache $cache: attendo" \
    "$cache/secondo.out" || {
    echo "il secondo non ha detto che attende:" >&2
    cat "$cache/secondo.out" >&2
    exit 1
}
# With nobody else on it, the cache is taken at once and in silence.
uscita=$(
    BloccaCache "$cache"
    LiberaCache
)
[[ -z "$uscita" ]] || { echo "messaggio senza un'altra esecuzione: $uscita" >&2; exit 1; }
echo "la seconda esecuzione ha atteso la prima"
