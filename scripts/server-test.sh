#!/usr/bin/env bash
# A throw-away Orvena server for the tests and the demo: OpenSSH's sshd on 127.0.0.1 at a free
# high port, in a private mount namespace where a fixture folder is /usr/orvena and a private
# folder is /tmp. The machine's real /usr and /tmp are never touched. Runs as root.
#
#   server-test.sh avvia NOME CARTELLA_FIXTURE   starts it; prints PORTA=, STATO=, CHIAVE=
#   server-test.sh ferma NOME                     stops it and every session it started
#
# State lives in /var/lib/travasatore-test/NOME: sshd re-reads its keys at every connection and
# checks their owners and modes, so they stay outside /tmp and outside world-writable folders.
set -euo pipefail

radice=/var/lib/travasatore-test
comando=${1:-}
nome=${2:-}
[[ -n "$comando" && -n "$nome" ]] || {
    echo "uso: $0 avvia|ferma NOME [CARTELLA_FIXTURE]" >&2
    exit 2
}
stato="$radice/$nome"

ferma() {
    [[ -f "$stato/pid" ]] || return 0
    local pid
    pid=$(cat "$stato/pid")
    if [[ -e "/proc/$pid/ns/mnt" ]]; then
        local spazio
        spazio=$(readlink "/proc/$pid/ns/mnt")
        # Killing the listening sshd leaves live sessions: end everything in its namespace.
        for p in /proc/[0-9]*; do
            [[ "$(readlink "$p/ns/mnt" 2>/dev/null)" == "$spazio" ]] && kill -KILL "${p#/proc/}" 2>/dev/null || true
        done
    fi
    rm -f "$stato/pid"
}

case "$comando" in
ferma)
    ferma
    exit 0
    ;;
avvia) ;;
*)
    echo "comando sconosciuto: $comando" >&2
    exit 2
    ;;
esac

fixture=$(realpath "${3:?manca la cartella della fixture}")
supporto=$(realpath "$(dirname "$0")/../tests/supporto")
ferma
mkdir -p "$stato"
chmod 700 "$radice" "$stato"
rm -rf "$stato/usr-upper" "$stato/usr-work" "$stato/tmp"
mkdir -p "$stato/chiavi" "$stato/client" "$stato/usr-upper" "$stato/usr-work" "$stato/tmp"
chmod 1777 "$stato/tmp"
chmod 700 "$stato/chiavi" "$stato/client"
[[ -f "$stato/chiavi/host_ed25519" ]] || ssh-keygen -q -t ed25519 -N '' -C orvena-test -f "$stato/chiavi/host_ed25519"
[[ -f "$stato/client/id_ed25519" ]] || ssh-keygen -q -t ed25519 -N '' -C travasatore-test -f "$stato/client/id_ed25519"
cp "$stato/client/id_ed25519.pub" "$stato/chiavi/authorized_keys"
chmod 600 "$stato/chiavi/authorized_keys"

# The server's unix2dos writes the converted copy of its first file into its second; Debian's
# converts both in place and never writes the second.
cat >"$stato/unix2dos" <<'EOF'
#!/usr/bin/awk -f
# unix2dos ORIGINE DESTINAZIONE: one process, as a native unix2dos; nothing is written when the
# source cannot be read.
BEGIN {
    if (ARGC != 3) { print "uso: unix2dos ORIGINE DESTINAZIONE" > "/dev/stderr"; exit 2 }
    origine = ARGV[1]; destinazione = ARGV[2]
    if ((getline riga < origine) < 0) { print "unix2dos: " origine " non trovato" > "/dev/stderr"; exit 1 }
    close(origine)
    printf "" > destinazione
    while ((getline riga < origine) > 0) print riga "\r" > destinazione
    exit 0
}
EOF
chmod 755 "$stato/unix2dos"

# A user who logs in with a password ("orvena", password "orvena-prova"), known only inside the
# namespace: copies of passwd and shadow are mounted there over the real ones. The test users
# replace any account of the same name on this machine (the first line of a name is the one
# that logs in), and each gets a uid, also its gid, that no other account or group has.
# Users whose server lies (tests/supporto/server_ostile.py): each name is one kind of lie.
ostili=(sftpvuoto sftptrattiene sftprotto shellfiume)
utenti_test=(orvena senzasftp tmppiena "${ostili[@]}")
senza_utenti_test() {
    awk -F: -v nomi="${utenti_test[*]}" \
        'BEGIN { split(nomi, n, " "); for (i in n) test[n[i]] = 1 } !($1 in test)' "$1"
}
senza_utenti_test /etc/passwd >"$stato/passwd"
(umask 077 && senza_utenti_test /etc/shadow >"$stato/shadow")
chmod 644 "$stato/passwd"
chmod 600 "$stato/shadow"
hash=$(openssl passwd -6 -salt travasatore orvena-prova)
aggiungi_utente() {
    local nome=$1 uid=$2 descrizione=$3
    while awk -F: -v id="$uid" '$3 == id { trovato = 1 } END { exit !trovato }' \
        "$stato/passwd" /etc/group; do
        uid=$((uid + 1))
    done
    echo "$nome:x:$uid:$uid:$descrizione:/tmp:/bin/sh" >>"$stato/passwd"
    echo "$nome:$hash:19000:0:99999:7:::" >>"$stato/shadow"
}
aggiungi_utente orvena 4242 "Orvena test"
# A user whose server offers no SFTP: the shell must do everything (same password).
aggiungi_utente senzasftp 4243 "Senza SFTP"
uid=4250
for ostile in "${ostili[@]}"; do
    aggiungi_utente "$ostile" "$uid" "Server ostile"
    uid=$((uid + 1))
done
elenco_ostili=$(IFS=, && echo "${ostili[*]}")
# A user whose /tmp is a small file system of its own, which a test can fill ("tmppiena"): the
# same system seen through a chroot whose /tmp is 256 KiB (mounted inside the namespace; a
# test reaches it through /proc/PID/root). The rest of the chroot is the system's own folders.
aggiungi_utente tmppiena 4260 "Tmp piena"
chroot_piena="$stato/radice-tmppiena"
mkdir -p "$chroot_piena/usr" "$chroot_piena/etc" "$chroot_piena/dev" "$chroot_piena/tmp"
chmod 755 "$chroot_piena"
for d in bin sbin lib lib32 lib64 libx32; do
    if [[ -L "/$d" ]]; then ln -sfn "$(readlink "/$d")" "$chroot_piena/$d"; fi
done

porta=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$stato/sshd_config" <<EOF
Port $porta
ListenAddress 127.0.0.1
HostKey $stato/chiavi/host_ed25519
AuthorizedKeysFile $stato/chiavi/authorized_keys
PidFile none
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication yes
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
MaxStartups 100:30:200
MaxSessions 10
ClientAliveInterval 0
Subsystem sftp internal-sftp
LogLevel ERROR
Match User $elenco_ostili
    ForceCommand /usr/lib/travasatore-ostile/server_ostile.py
Match User tmppiena
    ChrootDirectory $chroot_piena
Match User senzasftp
    ForceCommand /bin/sh -c 'case "\$SSH_ORIGINAL_COMMAND" in *sftp*) exit 1;; esac; exec /bin/sh -c "\$SSH_ORIGINAL_COMMAND"'
EOF

# Inside the namespace: /run for sshd's privilege separation, an overlay over /usr so that
# /usr/orvena can exist there only, the fixture on it, unix2dos, and the private /tmp.
interno=$(
    cat <<EOF
set -e
mount -t tmpfs tmpfs /run
mkdir -p /run/sshd
mount -t overlay overlay -o lowerdir=/usr,upperdir=$stato/usr-upper,workdir=$stato/usr-work /usr
mkdir -p /usr/orvena
mount --bind '$fixture' /usr/orvena
cp '$stato/unix2dos' /usr/bin/unix2dos
mkdir -p /usr/lib/travasatore-ostile
cp '$supporto/server_ostile.py' /usr/lib/travasatore-ostile/
chmod 755 /usr/lib/travasatore-ostile/server_ostile.py
mount --bind '$stato/tmp' /tmp
mount --bind '$stato/passwd' /etc/passwd
mount --bind '$stato/shadow' /etc/shadow
mount --rbind /usr '$chroot_piena/usr'
mount --rbind /etc '$chroot_piena/etc'
mount --rbind /dev '$chroot_piena/dev'
mount -t tmpfs -o size=256k,mode=1777 tmpfs '$chroot_piena/tmp'
exec /usr/sbin/sshd -D -e -f '$stato/sshd_config'
EOF
)
setsid unshare --mount --propagation private -- bash -c "$interno" >"$stato/sshd.log" 2>&1 </dev/null &
echo $! >"$stato/pid"

# Ready when the port answers with the SSH banner.
for _ in $(seq 1 100); do
    if python3 - "$porta" <<'EOF' 2>/dev/null; then
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=0.5)
sys.exit(0 if s.recv(4).startswith(b"SSH-") else 1)
EOF
        echo "PORTA=$porta"
        echo "STATO=$stato"
        echo "CHIAVE=$stato/client/id_ed25519"
        echo "HOSTKEY=$stato/chiavi/host_ed25519.pub"
        echo "UTENTE_PASSWORD=orvena"
        echo "PASSWORD=orvena-prova"
        echo "UTENTE_SENZA_SFTP=senzasftp"
        echo "UTENTE_TMP_PICCOLA=tmppiena"
        echo "UTENTI_OSTILI=$elenco_ostili"
        exit 0
    fi
    sleep 0.1
done
echo "sshd non è partito:" >&2
cat "$stato/sshd.log" >&2
ferma
exit 1
