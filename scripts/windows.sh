#!/usr/bin/env bash
# The program for Windows, built here with MinGW-w64 from Debian's own sources, its Windows
# tests run under Wine and its per-user installer, on Debian 12 as root:
#
#   bash scripts/windows.sh
#
# 1. installs the Debian packages (the project's, then MinGW-w64, NSIS, Wine with its 32-bit
#    half for the installer, Xvfb);
# 2. builds OpenSSL, libssh and qtbase for Windows from Debian's source packages, once: they
#    stay in TRAVASATORE_CACHE_WINDOWS (/var/cache/travasatore-windows), one folder per version
#    and recipe, and a later run takes them from there and says so;
# 3. builds Travasatore.exe and the Windows tests (preset windows-mingw, warnings as errors);
# 4. runs the Windows tests under Wine, in a private prefix, against the test server that the
#    Linux side starts;
# 5. makes pacchetto/Travasatore-1.02-setup.exe and pacchetto/Travasatore-1.02-windows-x64.zip;
# 6. tries the installer in a new prefix: a silent install, the program opened on the test
#    server (a screenshot in build-windows-mingw/), an install over it, the uninstaller.
# Each step writes its log in build-windows-mingw/log; a failed step says which and where.
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
cd "$radice"
cache=${TRAVASATORE_CACHE_WINDOWS:-/var/cache/travasatore-windows}
build=$radice/build-windows-mingw
log=$build/log
mkdir -p "$log"
inizio_totale=$SECONDS

# passo NOME COMANDO…: runs the command with its output in log/NOME.log.
passo() {
    local nome=$1
    shift
    local file=$log/$nome.log inizio=$SECONDS
    echo "== $nome"
    # In a subshell outside any condition, so that set -e holds inside the step's functions.
    set +e
    (
        set -e
        "$@"
    ) >"$file" 2>&1
    local esito=$?
    set -e
    if ((esito != 0)); then
        echo "windows.sh: il passo \"$nome\" è fallito; il log è $file. Le ultime righe:" >&2
        tail -n 40 "$file" >&2
        exit 1
    fi
    echo "   fatto in $((SECONDS - inizio)) s"
}

InstallaPacchetti() {
    bash scripts/installa-dipendenze.sh
    local pacchetti=(
        g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
        libz-mingw-w64-dev nsis wine wine64 wine32:i386 xvfb xauth x11-apps xdotool
        imagemagick dpkg-dev make perl fonts-dejavu-core
    )
    # NSIS makes 32-bit installers: Wine runs them with its 32-bit half.
    local aggiorna=0
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
        aggiorna=1
    fi
    local mancanti=()
    for p in "${pacchetti[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            mancanti+=("$p")
    done
    if ((${#mancanti[@]})); then
        export DEBIAN_FRONTEND=noninteractive
        apt-get -o DPkg::Lock::Timeout=900 update -q
        apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${mancanti[@]}"
    elif ((aggiorna)); then
        apt-get -o DPkg::Lock::Timeout=900 update -q
    fi
}

. scripts/wine-comune.sh
. scripts/blocca-cache.sh
trap FermaWineEXvfb EXIT

passo pacchetti InstallaPacchetti

echo "== dipendenze (OpenSSL, libssh, qtbase da Debian; cache: $cache)"
inizio=$SECONDS
# The cache is this run's alone while the libraries are built or taken from it.
BloccaCache "$cache"
if ! bash scripts/windows-dipendenze.sh "$cache" "$log" >"$log/dipendenze.log"; then
    echo "windows.sh: il passo \"dipendenze\" è fallito; i log sono in $log" >&2
    exit 1
fi
LiberaCache
eval "$(grep -E '^(OPENSSL|LIBSSH|QT)=' "$log/dipendenze.log" | sed 's/^/p_/')"
export TRAVASATORE_OPENSSL_WINDOWS=$p_OPENSSL TRAVASATORE_LIBSSH_WINDOWS=$p_LIBSSH
export TRAVASATORE_QT_WINDOWS=$p_QT
echo "   fatto in $((SECONDS - inizio)) s"

passo configurazione cmake --preset windows-mingw
passo compilazione cmake --build --preset windows-mingw --parallel "${TRAVASATORE_LAVORI:-2}"

export WINEPREFIX=$build/wine WINEDEBUG=-all
# A user folder with accented letters, one of them outside Latin-1: C:\users\niccolò.łazzari.
export TRAVASATORE_UTENTE_WINDOWS=${TRAVASATORE_UTENTE_WINDOWS:-niccolò.łazzari}
AvviaXvfb "$log"
passo prefisso-wine NuovoPrefissoWine
passo test ctest --preset windows-mingw
grep -E "^[0-9]+: Totals:|tests passed|tests failed" "$log/test.log" | sed -E 's/^[0-9]+: //; s/^/   /'

versione=$(sed -nE 's/^project\(Travasatore VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
passo pacchetto cpack --preset windows-mingw
for f in pacchetto/Travasatore-"$versione"-setup.exe pacchetto/Travasatore-"$versione"-windows-x64.zip; do
    echo "   $f: $(du -h "$f" | cut -f1)"
done

FermaWineEXvfb
passo installatore bash scripts/prova-installatore.sh "$build" "pacchetto/Travasatore-$versione-setup.exe"
grep -E "^   " "$log/installatore.log" || true

echo "windows.sh: tutto fatto in $((SECONDS - inizio_totale)) s"
