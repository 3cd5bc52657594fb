# Keeps the cache of the Windows libraries to one run of scripts/windows.sh at a time; sourced.
# Two runs would otherwise remove each other's work folders (lavoro/, *.tmp) half-way.

# Takes the cache folder for this process and its children, until LiberaCache or the end of
# the process: the lock is flock's on a file of the folder, so that a run that dies frees it.
# A second run waits for the first, and says so.
BloccaCache() {
    local cartella=$1
    mkdir -p "$cartella"
    exec {fd_cache}>>"$cartella/.in-uso"
    if ! flock -n "$fd_cache"; then
        echo "Un'altra esecuzione di windows.sh sta usando la cache $cartella: attendo"
        flock "$fd_cache"
        echo "   la cache è libera: si prosegue"
    fi
}

LiberaCache() {
    exec {fd_cache}>&-
}
