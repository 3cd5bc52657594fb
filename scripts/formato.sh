#!/usr/bin/env bash
# Every C++ source of the project laid out as .clang-format says; any file that clang-format
# would change fails, with its differences. To fix one: clang-format -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t file < <(git ls-files -- \
    {server,paths,registro,trasferimento,startup,transfer_window,tests,bench,fuzz}/'*.cpp' \
    {server,paths,registro,trasferimento,startup,transfer_window,tests,bench,fuzz}/'*.h')
if ! clang-format --dry-run --Werror "${file[@]}"; then
    echo "clang-format: file non formattati come dice .clang-format (clang-format -i FILE)" >&2
    exit 1
fi
echo "clang-format: ${#file[@]} file formattati"
