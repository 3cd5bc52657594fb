# What scripts/windows.sh and scripts/prova-installatore.sh share about Wine; sourced.
# Needs WINEPREFIX and TRAVASATORE_UTENTE_WINDOWS.

# A private Wine prefix made anew for the user TRAVASATORE_UTENTE_WINDOWS: Wine names the
# profile C:\users\NAME after USER. No Mono or Gecko (nothing here needs them, and Wine would
# ask to download them).
NuovoPrefissoWine() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    USER=$TRAVASATORE_UTENTE_WINDOWS WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i
    # A program that crashes ends with its backtrace on its standard error, instead of waiting
    # behind Wine's crash dialog.
    Wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
    wineserver -w
}

# Runs a Windows program in the prefix, as that user.
Wine() {
    USER=$TRAVASATORE_UTENTE_WINDOWS wine "$@"
}

# An X server for Wine's windows on a free display, stopped by FermaXvfb; sets DISPLAY.
xvfb_pid=
AvviaXvfb() {
    local numero=$1/xvfb.display
    rm -f "$numero"
    Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$numero" >"$1/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 300); do
        [[ -s "$numero" ]] && break
        sleep 0.1
    done
    [[ -s "$numero" ]] || { echo "Xvfb non è partito (log: $1/xvfb.log)" >&2; return 1; }
    export DISPLAY=:$(cat "$numero")
}

FermaWineEXvfb() {
    [[ -z "${WINEPREFIX:-}" ]] || wineserver -k 2>/dev/null || true
    [[ -z "$xvfb_pid" ]] || kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
}
