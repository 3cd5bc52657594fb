#!/usr/bin/env bash
# The test server on a machine that has accounts of its own where the test users would go: an
# "orvena" of its own, another account at uid 4242 and a group at gid 4243. Inside its
# namespace the test users replace the machine's "orvena", and no two accounts or groups share
# a number. The machine is not changed: its accounts are made in a private mount namespace.
#   utenti-omonimi.sh CARTELLA_SCRIPT
set -euo pipefail
script=$(realpath "${1:?manca la cartella degli script}")
exec unshare --mount --propagation private -- bash -s "$script" <<'INTERNO'
set -euo pipefail
script=$1
d=$(mktemp -d)
nome=utenti-omonimi-$$
trap 'bash "$script/server-test.sh" ferma "$nome"; rm -rf "$d" "/var/lib/travasatore-test/$nome"' EXIT
cp -p /etc/passwd /etc/shadow /etc/group "$d/"
echo "orvena:x:4300:4300:Orvena della macchina:/home/orvena:/bin/sh" >>"$d/passwd"
echo "orvena:!:19700:0:99999:7:::" >>"$d/shadow"
echo "altro:x:4242:4242::/nonexistent:/usr/sbin/nologin" >>"$d/passwd"
echo "gruppo:x:4243:" >>"$d/group"
for f in passwd shadow group; do mount --bind "$d/$f" "/etc/$f"; done
mkdir "$d/fixture"
bash "$script/server-test.sh" avvia "$nome" "$d/fixture" >/dev/null
copia=/var/lib/travasatore-test/$nome/passwd
esito=0
righe=$(grep -c '^orvena:' "$copia" || true)
if [[ "$righe" != 1 ]] || ! grep -q '^orvena:x:[0-9]*:[0-9]*:Orvena test:' "$copia"; then
    echo "l'utente orvena del server non è quello dei test:" >&2
    grep '^orvena:' "$copia" >&2
    esito=1
fi
if [[ "$(grep -c '^orvena:' "/var/lib/travasatore-test/$nome/shadow")" != 1 ]]; then
    echo "orvena compare più volte nella copia di shadow" >&2
    esito=1
fi
doppi=$(cut -d: -f3 "$copia" | sort | uniq -d)
if [[ -n "$doppi" ]]; then
    echo "uid di due utenti: $doppi" >&2
    esito=1
fi
for utente in orvena senzasftp sftpvuoto; do
    gid=$(grep "^$utente:" "$copia" | cut -d: -f4)
    if cut -d: -f3 /etc/group | grep -qx "$gid"; then
        echo "il gid $gid di $utente è di un gruppo della macchina" >&2
        esito=1
    fi
done
[[ "$esito" == 0 ]] && echo "gli utenti dei test sostituiscono gli omonimi della macchina"
exit "$esito"
INTERNO
