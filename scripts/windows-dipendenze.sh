#!/usr/bin/env bash
# Builds the Windows libraries of the program once, from Debian's own source packages, with
# MinGW-w64: OpenSSL, libssh on it and zlib (from libz-mingw-w64-dev), and qtbase. Each goes
# into a folder of the cache named by its Debian version and a digest of its recipe; a folder
# that is there is reused. Prints the three prefixes as OPENSSL=, LIBSSH=, QT= on its last lines.
#
#   windows-dipendenze.sh CARTELLA_CACHE CARTELLA_LOG
#
# The sources come through apt, which checks their signatures: a deb-src entry is derived from
# the machine's own apt sources (the same mirrors, suites and keys, Types: deb-src), and each
# package is taken from the release's main suite.
set -euo pipefail
cache=${1:?manca la cartella della cache}
log=${2:?manca la cartella dei log}
radice=$(cd "$(dirname "$0")/.." && pwd)
toolchain=$radice/cmake/mingw-w64.cmake
lavori=${TRAVASATORE_LAVORI:-2}
. /etc/os-release
rilascio=$VERSION_CODENAME
mkdir -p "$cache" "$log"

avviso() { echo "   $*" >&2; }

# The deb-src entry: every deb822 file of the machine's apt sources, its Types turned into
# deb-src; the one-line sources.list likewise.
AggiungiSorgentiDebian() {
    local voce=/etc/apt/sources.list.d/travasatore-sorgenti.sources
    local righe=/etc/apt/sources.list.d/travasatore-sorgenti.list
    local nuovo
    nuovo=$(mktemp)
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -e "$f" && "$f" != "$voce" ]] || continue
        sed -E 's/^Types:.*$/Types: deb-src/' "$f" >>"$nuovo"
        echo >>"$nuovo"
    done
    if [[ -s "$nuovo" ]] && ! cmp -s "$nuovo" "$voce"; then
        mv "$nuovo" "$voce"
        chmod 644 "$voce"
    else
        rm -f "$nuovo"
    fi
    if [[ -f /etc/apt/sources.list ]] && grep -Eq '^deb[[:space:]]' /etc/apt/sources.list; then
        sed -nE 's/^deb([[:space:]])/deb-src\1/p' /etc/apt/sources.list >"$righe"
    fi
}

# The version that apt-get source takes from the release's main suite ("6.4.2+dfsg-10").
VersioneSorgente() {
    apt-get source --print-uris -q "$1/$rilascio" 2>/dev/null |
        sed -nE "s/.* $1_([^ ]+)\.dsc .*/\1/p" | head -n 1
}

if [[ -z "$(VersioneSorgente qt6-base)" ]]; then
    AggiungiSorgentiDebian
    apt-get -o DPkg::Lock::Timeout=900 update -q >"$log/apt-sorgenti.log" 2>&1
fi
v_openssl=$(VersioneSorgente openssl)
v_libssh=$(VersioneSorgente libssh)
v_qt=$(VersioneSorgente qt6-base)
for v in v_openssl v_libssh v_qt; do
    [[ -n "${!v}" ]] || { echo "apt non trova il sorgente di ${v#v_} in $rilascio" >&2; exit 1; }
done

# Unpacks a package's source (Debian's patches applied) and prints its folder.
Sorgente() {
    local pacchetto=$1 versione=$2
    local cartella=$cache/sorgenti/${pacchetto}_$versione
    if [[ ! -f "$cartella/.completo" ]]; then
        rm -rf "$cartella"
        mkdir -p "$cartella"
        (cd "$cartella" && apt-get source -q "$pacchetto/$rilascio" >"$log/sorgente-$pacchetto.log" 2>&1)
        touch "$cartella/.completo"
    fi
    find "$cartella" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# A recipe's digest: the function's own text (comments aside), the toolchain file and what
# it depends on. A change to any of them builds that library again.
Impronta() {
    { declare -f "$1"; cat "$toolchain"; shift; printf '%s\n' "$@"; } | sha256sum | cut -c1-12
}

# Builds into CARTELLA.tmp and renames it when whole: an interrupted build leaves nothing that
# looks finished.
Prepara() {
    local nome=$1 prefisso=$2
    shift 2
    if [[ -f "$prefisso/.completo" ]]; then
        avviso "$nome: dalla cache, $prefisso"
        return 0
    fi
    avviso "$nome: si compila (log: $log/$nome.log)"
    local inizio=$SECONDS
    rm -rf "$prefisso.tmp"
    local ricetta=$1
    shift
    if ! "$ricetta" "$prefisso.tmp" "$@" >"$log/$nome.log" 2>&1; then
        echo "compilazione di $nome fallita; il log è $log/$nome.log" >&2
        tail -n 20 "$log/$nome.log" >&2
        exit 1
    fi
    touch "$prefisso.tmp/.completo"
    rm -rf "$prefisso"
    mv "$prefisso.tmp" "$prefisso"
    avviso "$nome: pronto in $((SECONDS - inizio)) s"
}

CompilaOpenssl() {
    local destinazione=$1 sorgente lavoro
    sorgente=$(Sorgente openssl "$v_openssl")
    lavoro=$cache/lavoro/openssl
    rm -rf "$lavoro" && mkdir -p "$lavoro"
    cp -a "$sorgente/." "$lavoro"
    cd "$lavoro"
    # 3.0 knows no no-docs; install_sw leaves the manuals out.
    ./Configure mingw64 --cross-compile-prefix=x86_64-w64-mingw32- --prefix="$destinazione" \
        --libdir=lib shared no-tests no-legacy
    make -j"$lavori"
    make install_sw
    cd / && rm -rf "$lavoro"
}

CompilaLibssh() {
    local destinazione=$1 openssl=$2 sorgente lavoro
    sorgente=$(Sorgente libssh "$v_libssh")
    lavoro=$cache/lavoro/libssh
    rm -rf "$lavoro"
    cmake -S "$sorgente" -B "$lavoro" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$destinazione" \
        -DCMAKE_FIND_ROOT_PATH="$openssl" -DOPENSSL_ROOT_DIR="$openssl" \
        -DWITH_ZLIB=ON -DWITH_GSSAPI=OFF -DWITH_EXAMPLES=OFF -DUNIT_TESTING=OFF \
        -DCLIENT_TESTING=OFF -DWITH_SERVER=OFF -DWITH_PCAP=OFF -DWITH_NACL=OFF
    cmake --build "$lavoro" --parallel "$lavori"
    cmake --install "$lavoro" --strip
    rm -rf "$lavoro"
}

# qtbase with what the program and its tests use: Core, Gui, Widgets, Network, Test, the
# windows and offscreen platforms, the Windows styles. Debian's host tools (moc, rcc, uic,
# Qt6HostInfo) from qt6-base-dev. Three things of 6.4.2 from Debian's tarball: wintab.h is
# left out of it (no tablet events), the offscreen platform is built only with FreeType (the
# bundled copy), and the windows platform does not link without direct2d.
CompilaQt() {
    local destinazione=$1 sorgente lavoro
    sorgente=$(Sorgente qt6-base "$v_qt")
    lavoro=$cache/lavoro/qtbase
    rm -rf "$lavoro"
    cmake -S "$sorgente" -B "$lavoro" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$destinazione" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF \
        -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
        -DFEATURE_jpeg=OFF -DFEATURE_sql_sqlite=OFF -DFEATURE_tabletevent=OFF \
        -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF -DFEATURE_direct2d=ON
    cmake --build "$lavoro" --parallel "$lavori"
    cmake --install "$lavoro" --strip
    # The offscreen platform (the tests under Wine) draws text with the fonts of lib/fonts.
    mkdir -p "$destinazione/lib/fonts"
    cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$destinazione/lib/fonts/"
    rm -rf "$lavoro"
}

p_openssl=$cache/openssl-$v_openssl-$(Impronta CompilaOpenssl)
Prepara openssl "$p_openssl" CompilaOpenssl
p_libssh=$cache/libssh-$v_libssh-$(Impronta CompilaLibssh "$p_openssl")
Prepara libssh "$p_libssh" CompilaLibssh "$p_openssl"
p_qt=$cache/qtbase-$v_qt-$(Impronta CompilaQt)
Prepara qtbase "$p_qt" CompilaQt

echo "OPENSSL=$p_openssl"
echo "LIBSSH=$p_libssh"
echo "QT=$p_qt"
