#!/usr/bin/env bash
# Tries the Windows installer under Wine as a user would, in a new prefix of its own: a silent
# install into %LOCALAPPDATA%\Programs\Travasatore, the installed program opened on the test
# server with its destination read from the registry (a screenshot), a document copied with a
# click, an install over the first, and the uninstaller, which must leave nothing. Stops at the
# first check that fails, saying which. Called by scripts/windows.sh:
#   prova-installatore.sh CARTELLA_BUILD INSTALLATORE
set -euo pipefail
radice=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?manca la cartella di build}")
installatore=$(realpath "${2:?manca il file dell installatore}")
lavoro=$build/prova-installatore
rm -rf "$lavoro"
mkdir -p "$lavoro"
export WINEPREFIX=$lavoro/wine WINEDEBUG=-all
export TRAVASATORE_UTENTE_WINDOWS=${TRAVASATORE_UTENTE_WINDOWS:-niccolò.łazzari}
. "$radice/scripts/wine-comune.sh"
server=windows-installatore
Chiudi() {
    FermaWineEXvfb
    bash "$radice/scripts/server-test.sh" ferma "$server" || true
}
trap Chiudi EXIT

Fallito() {
    echo "prova dell installatore: $*" >&2
    exit 1
}
Dice() { echo "   $*"; }

AvviaXvfb "$lavoro"
NuovoPrefissoWine
utente=$WINEPREFIX/drive_c/users/$TRAVASATORE_UTENTE_WINDOWS
programmi=$utente/AppData/Local/Programs/Travasatore
collegamento="$utente/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Travasatore.lnk"
disinstalla="$programmi/Disinstalla Travasatore.exe"
chiave_disinstalla='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Travasatore'
chiave_impostazioni='HKCU\Software\brisantia\Travasatore'
# What the prefix holds before the install: the uninstall must bring it back to this. The
# uninstaller runs from a copy of itself in %TEMP%\~nsuN.tmp, which goes at the next start of
# Windows (Wine's restart below takes the file, and leaves the empty folder): that folder aside.
Contenuto() {
    (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -print | grep -v '/Temp/~nsu[0-9]*\.tmp$' | sort)
    Wine reg query 'HKCU\Software' /s 2>/dev/null | grep -av '^.$' | sort
}
Contenuto >"$lavoro/prima.txt"

# The silent install, without administrator.
Wine "$installatore" /S
wineserver -w
[[ -f "$programmi/Travasatore.exe" ]] || Fallito "manca $programmi/Travasatore.exe"
[[ -f "$programmi/platforms/qwindows.dll" ]] || Fallito "manca il plugin della piattaforma"
[[ -f "$disinstalla" ]] || Fallito "manca il programma di disinstallazione"
[[ -f "$collegamento" ]] || Fallito "manca il collegamento nel menu Start"
cmp -s "$programmi/Travasatore.exe" "$build/Travasatore.exe" ||
    Fallito "l'eseguibile installato non è quello compilato (e provato) in $build"
versione=$(Wine reg query "$chiave_disinstalla" /v DisplayVersion | sed -nE 's/.*REG_SZ[[:space:]]+//p' | tr -d '\r')
[[ -n "$versione" ]] || Fallito "manca la scheda di disinstallazione in $chiave_disinstalla"
Dice "installato in silenzio in C:\\users\\$TRAVASATORE_UTENTE_WINDOWS\\AppData\\Local\\Programs\\Travasatore," \
    "$(find "$programmi" -type f | wc -l) file, $(du -sh "$programmi" | cut -f1); versione $versione nelle app installate"

# The installed program on the test server: the key and known_hosts in %USERPROFILE%\.ssh, the
# Bonifici folder in the registry.
bash "$radice/scripts/crea-fixture.sh" "$lavoro/fixture"
bash "$radice/scripts/server-test.sh" avvia "$server" "$lavoro/fixture" >"$lavoro/server.env"
porta=$(sed -n 's/^PORTA=//p' "$lavoro/server.env")
mkdir -p "$utente/.ssh" "$utente/Documents/Bonifici"
cp "$(sed -n 's/^CHIAVE=//p' "$lavoro/server.env")" "$utente/.ssh/id_ed25519"
echo "[127.0.0.1]:$porta $(cut -d' ' -f1,2 "$(sed -n 's/^HOSTKEY=//p' "$lavoro/server.env")")" >"$utente/.ssh/known_hosts"
cartella_windows="C:\\users\\$TRAVASATORE_UTENTE_WINDOWS\\Documents\\Bonifici\\"
Wine reg add "$chiave_impostazioni" /v DirBonifici /t REG_SZ /d "$cartella_windows" /f >/dev/null
Wine "$programmi/Travasatore.exe" -h "root@127.0.0.1:$porta" -c 750 -f B >"$lavoro/programma.log" 2>&1 &
programma=$!
# The X window of a visible window of that title (Wine draws no frame: it is the client area).
FinestraVisibile() {
    local id=
    for _ in $(seq 1 120); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
        [[ -n "$id" ]] && break
        sleep 0.5
    done
    echo "$id"
}
finestra=$(FinestraVisibile 'Copia tracciato bonifici')
[[ -n "$finestra" ]] || Fallito "la finestra del programma non si è aperta (log: $lavoro/programma.log)"
sleep 2
import -window "$finestra" "$build/schermata-wine.png"
Dice "finestra riempita dal server di prova: $build/schermata-wine.png"

# A click on the second document of the list, one on the green button; the message box that
# follows is closed with Enter.
xdotool mousemove --window "$finestra" 480 46 click 1
sleep 0.5
xdotool mousemove --window "$finestra" 620 42 click 1
messaggio=$(FinestraVisibile Travasatore)
[[ -n "$messaggio" ]] || Fallito "nessun messaggio dopo il clic su Ok"
sleep 1
import -window "$messaggio" "$build/schermata-wine-messaggio.png"
xdotool key --window "$messaggio" Return
copiati=("$utente/Documents/Bonifici/"*)
[[ -f "${copiati[0]}" ]] || Fallito "nessun documento in $cartella_windows"
nome=$(basename "${copiati[0]}")
cmp -s "${copiati[0]}" "$lavoro/fixture/DOCBON/750/240116/101500/$nome" ||
    Fallito "$nome copiato in $cartella_windows non è uguale a quello del server"
Dice "copiato con un clic: $cartella_windows$nome, uguale a quello del server ($build/schermata-wine-messaggio.png)"
# "Chiudi", the red button: the program ends and takes its working folder away.
xdotool mousemove --window "$finestra" 620 130 click 1
for _ in $(seq 1 60); do
    kill -0 "$programma" 2>/dev/null || break
    sleep 0.5
done
if kill -0 "$programma" 2>/dev/null; then
    import -window root "$lavoro/chiudi.png"
    Fallito "il programma non si è chiuso con il pulsante Chiudi ($lavoro/chiudi.png)"
fi
wineserver -w

# An install over the first: the same place, one record, the settings kept.
Wine "$installatore" /S
wineserver -w
[[ -f "$programmi/Travasatore.exe" ]] || Fallito "dopo la seconda installazione manca Travasatore.exe"
Wine reg query "$chiave_impostazioni" /v DirBonifici >/dev/null 2>&1 ||
    Fallito "la seconda installazione ha tolto le impostazioni"
[[ $(Wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' | grep -ac Travasatore) == 1 ]] ||
    Fallito "dopo la seconda installazione le schede di disinstallazione non sono una"
Dice "seconda installazione sopra la prima: aggiornata, impostazioni conservate"

# The uninstaller: the folder, the Start-menu entry, the records and the settings go; the
# documents copied and the journal of copies stay.
registro="$utente/AppData/Roaming/brisantia/Travasatore/registro-copie.csv"
grep -aq 'BON0003\.txt' "$registro" 2>/dev/null || Fallito "il registro delle copie non ha la riga della copia ($registro)"
rm -rf "$utente/.ssh" "$utente/Documents/Bonifici"
Wine "$disinstalla" /S
wineserver -w
for _ in $(seq 1 60); do
    [[ -e "$programmi" ]] || break
    sleep 0.5
done
[[ -f "$registro" ]] || Fallito "la disinstallazione ha tolto il registro delle copie"
rm -f "$registro"
rmdir "${registro%/*}" "${registro%/*/*}" 2>/dev/null || true
Wine wineboot -r
wineserver -w
Contenuto >"$lavoro/dopo.txt"
if ! diff -u "$lavoro/prima.txt" "$lavoro/dopo.txt" >"$lavoro/differenze.txt"; then
    Fallito "dopo la disinstallazione resta qualcosa: $(grep -aE '^[+-][^+-]' "$lavoro/differenze.txt" | head -n 20)"
fi
Dice "disinstallato: nessun file, collegamento o chiave del registro rimasti; il registro delle copie conservato"
