#!/usr/bin/env bash
# Runs a Windows test program under Wine for CTest (the emulator of the Windows tests built by
# the preset windows-mingw):
#   wine-ctest.sh PROGRAMMA.exe [ARGOMENTI…]
# The prefix is WINEPREFIX (scripts/windows.sh makes a private one), the display DISPLAY (an
# Xvfb of windows.sh: the shell's own dialogs are real windows). Wine passes no QT_* variable
# to the program: the platform comes on the command line. QtTest's log reaches the terminal
# only through a file. TRAVASATORE_CARTELLE_DLL lists the folders of the DLLs (Qt, libssh,
# OpenSSL, MinGW's runtime), separated by ":"; TRAVASATORE_UTENTE_WINDOWS is the user whose
# profile the program sees.
set -uo pipefail
programma=${1:?manca il programma}
shift
: "${WINEPREFIX:?manca WINEPREFIX (scripts/windows.sh)}"
export WINEDEBUG=${WINEDEBUG:--all}
export USER=${TRAVASATORE_UTENTE_WINDOWS:-$USER}
percorso=
IFS=: read -ra cartelle <<<"${TRAVASATORE_CARTELLE_DLL:-}"
for c in "${cartelle[@]}"; do
    percorso+="Z:${c//\//\\};"
done
export WINEPATH=$percorso
registro=$(mktemp --suffix=.txt)
trap 'rm -f "$registro"' EXIT
wine "$programma" -platform offscreen -o "$(winepath -w "$registro"),txt" "$@"
esito=$?
cat "$registro"
exit "$esito"
