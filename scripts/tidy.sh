#!/usr/bin/env bash
# clang-tidy over the program's own sources with the checks of .clang-tidy (faults, not style);
# any finding fails. Needs the compile commands of a configured build (default build-test).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-test}
# The rooms below the window know no window (their libraries do not link Qt Widgets, and a
# header reached through its module folder is caught here).
if git grep -n -E '#include *<Qt(Widgets|Gui)/' -- server paths registro trasferimento; then
    echo "server/, paths/, registro/ e trasferimento/ non devono includere Qt Widgets o Qt Gui" >&2
    exit 1
fi
mapfile -t file < <(git ls-files 'server/*.cpp' 'paths/*.cpp' 'registro/*.cpp' 'trasferimento/*.cpp' \
    'startup/*.cpp' 'transfer_window/*.cpp')
printf '%s\n' "${file[@]}" | xargs -P 2 -n 4 clang-tidy -p "$build" --quiet 2>/dev/null
echo "clang-tidy: ${#file[@]} file senza segnalazioni"
